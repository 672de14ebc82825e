// Cost of an instance set from Blender: one "inst" message of N instances decoded from its wire
// text and applied to a static-mesh actor (the first time, when the component is made and filled,
// and again with the same count, when the rows are rewritten in place), beside decoding alone.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "common/codec.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/scatter/inst_sets.hpp"
#include "headless/editor.hpp"
#include "headless/world.hpp"

using corvane::Json;

namespace {

// The wire text of an "inst" message with one set of `n` rows, numbers as Blender writes them.
std::string inst_text(const std::string& id, long long n, double y) {
  Json xf = Json::array();
  for (long long i = 0; i < n; ++i)
    for (double v : {double(i) * 10.5, y, 0.25, 0.0, 0.0, 0.382683, 0.92388, 1.0, 1.0, 1.25}) xf.push_back(v);
  Json m{{"t", "inst"},
         {"id", id},
         {"keys", Json::array({"obj:Tree"})},
         {"sets", {{"obj:Tree", {{"asset", "/Game/Props/Tree.Tree"}, {"xf", std::move(xf)}}}}}};
  return corvane::encode(m);
}

struct Level {
  unreal::Editor ed;
  unreal::World& w = ed.open_level("/Game/Maps/Bench");
  std::string id;
  Level() {
    corvane_editor::reset_state();
    ed.create_asset<unreal::StaticMesh>("/Game/Props/Tree");
    id = w.spawn<unreal::StaticMeshActor>()->get_path_name();
  }
};

void DecodeOnly(benchmark::State& st) {
  Level lv;
  const std::string text = inst_text(lv.id, st.range(0), 0);
  for (auto _ : st) {
    Json m = corvane::decode(text);
    benchmark::DoNotOptimize(m);
    corvane::release(std::move(m));
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
  st.SetBytesProcessed(st.iterations() * static_cast<long long>(text.size()));
}
BENCHMARK(DecodeOnly)->Arg(100000)->Unit(benchmark::kMillisecond);

// Decoded and applied to an actor without the set: a new component filled with every row.
void DecodeApplyNew(benchmark::State& st) {
  Level lv;
  const std::string text = inst_text(lv.id, st.range(0), 0);
  const Json none = Json{{"t", "inst"}, {"id", lv.id}};
  for (auto _ : st) {
    st.PauseTiming();
    corvane_editor::_h_inst(none);
    lv.ed.transactions.clear();
    st.ResumeTiming();
    Json m = corvane::decode(text);
    corvane_editor::_h_inst(m);
    corvane::release(std::move(m));
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(DecodeApplyNew)->Arg(100000)->Unit(benchmark::kMillisecond);

// Decoded and applied over a set of the same count: the rows are rewritten in place.
void DecodeApplyInPlace(benchmark::State& st) {
  Level lv;
  const std::string first = inst_text(lv.id, st.range(0), 0), moved = inst_text(lv.id, st.range(0), 5);
  corvane_editor::_h_inst(corvane::decode(first));
  for (auto _ : st) {
    st.PauseTiming();
    lv.ed.transactions.clear();
    st.ResumeTiming();
    Json m = corvane::decode(moved);
    corvane_editor::_h_inst(m);
    corvane::release(std::move(m));
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(DecodeApplyInPlace)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
