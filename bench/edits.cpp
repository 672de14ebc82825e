// Cost of a drag from Blender: one "xf" message moving N actors (what arrives every frame while
// the artist drags a selection), and the settle that folds the drag of N actors into one undo step.
// Also one "delete" of many ids on a large level, and the undo that brings them back.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "editor_link/edits/delete_rename.hpp"
#include "editor_link/edits/xf.hpp"
#include "editor_link/link/state.hpp"
#include "headless/editor.hpp"
#include "headless/world.hpp"

using namespace unreal;
using corvane::Json;

namespace {

struct Level {
  Editor ed;
  World& w = ed.open_level("/Game/Maps/Bench");
  std::vector<std::string> ids;
  explicit Level(int n) {
    corvane_editor::reset_state();
    for (int i = 0; i < n; ++i) ids.push_back(w.spawn<StaticMeshActor>()->get_path_name());
  }
  Json message(double x) const {
    Json items = Json::array();
    for (std::size_t i = 0; i < ids.size(); ++i)
      items.push_back(Json::array({ids[i], Json::array({x, double(i), 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0,
                                                        1.0, 1.0, 1.0})}));
    return Json{{"t", "xf"}, {"items", items}};
  }
};

void XfMessage(benchmark::State& st) {
  Level lv(static_cast<int>(st.range(0)));
  const Json m = lv.message(5.0);
  corvane_editor::_h_xf(m);  // the first message of a drag creates the known records
  for (auto _ : st) corvane_editor::_h_xf(m);
  st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(XfMessage)->Arg(10)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

void SettleDrag(benchmark::State& st) {
  Level lv(static_cast<int>(st.range(0)));
  const Json m = lv.message(5.0);
  for (auto _ : st) {
    st.PauseTiming();
    lv.ed.transactions.clear();
    corvane_editor::_h_xf(m);
    st.ResumeTiming();
    corvane_editor::_drag_settle(true);
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(SettleDrag)->Arg(10)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

void IdleSettle(benchmark::State& st) {
  Level lv(1);
  for (auto _ : st) corvane_editor::_drag_settle(false);  // nothing pending: every frame's cost
}
BENCHMARK(IdleSettle);

// One "delete" of N ids spread evenly over a level of LEVEL actors, timed alone; the undo that
// brings them back runs outside the timing.
constexpr int LEVEL = 200000;

Json delete_message(const Level& lv, int n) {
  Json ids = Json::array();
  const std::size_t step = lv.ids.size() / static_cast<std::size_t>(n);
  for (int i = 0; i < n; ++i) ids.push_back(lv.ids[static_cast<std::size_t>(i) * step]);
  return Json{{"t", "delete"}, {"ids", ids}};
}

Level& big_level() {
  static Level lv(LEVEL);
  return lv;
}

void DeleteIds(benchmark::State& st) {
  Level& lv = big_level();
  const Json m = delete_message(lv, static_cast<int>(st.range(0)));
  for (auto _ : st) {
    corvane_editor::_h_delete(m);
    st.PauseTiming();
    if (lv.w.actor_count() != LEVEL - static_cast<std::size_t>(st.range(0))) st.SkipWithError("not deleted");
    lv.ed.transactions.undo();
    lv.ed.transactions.clear();
    st.ResumeTiming();
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(DeleteIds)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The undo of such a delete, timed alone.
void UndoDelete(benchmark::State& st) {
  Level& lv = big_level();
  const Json m = delete_message(lv, static_cast<int>(st.range(0)));
  for (auto _ : st) {
    st.PauseTiming();
    corvane_editor::_h_delete(m);
    st.ResumeTiming();
    lv.ed.transactions.undo();
    st.PauseTiming();
    if (lv.w.actor_count() != LEVEL) st.SkipWithError("not restored");
    lv.ed.transactions.clear();
    st.ResumeTiming();
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(UndoDelete)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
