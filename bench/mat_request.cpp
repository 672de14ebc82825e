// A node-graph "mat" request end to end (compile, wiring, recompile, instance) for trees of 100 to
// 800 nodes, with the HLSL check run and with its result already cached, beside the compile alone;
// and an unchanged material with two pictures sent again. After the table it prints the growth of
// the link's own part: the exponent k of time ~ nodes^k between 100 and 800 nodes, and the 800/200
// ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "editor_link/graphmat/graph_material.hpp"
#include "editor_link/graphmat/mat_assets.hpp"
#include "editor_link/link/cache.hpp"
#include "editor_link/link/state.hpp"
#include "headless/asset_query.hpp"
#include "headless/editor.hpp"
#include "headless/heap.hpp"
#include "headless/png_write.hpp"
#include "shader_compiler/compile.hpp"

namespace fs = std::filesystem;
using corvane::Json;

namespace {

// (Built with append rather than "l" + to_string: GCC 12 warns falsely about the latter at -O2.)
std::string id_of(const char* prefix, int i) {
  std::string s = prefix;
  s += std::to_string(i);
  return s;
}

Json value_sock(double v) { return {{"t", "VALUE"}, {"v", v}}; }
Json link_sock(const std::string& id, const std::string& out) {
  return {{"t", "VALUE"}, {"link", Json::array({id, out, "VALUE"})}};
}

// About `count` nodes: noise textures and Math nodes with unlinked values (each a material
// parameter, so a Custom input) summed by a balanced tree of Math ADD nodes.
Json tree(int count) {
  Json nodes = Json::array();
  std::vector<std::string> level;
  const int leaves = (count + 1) / 2;
  for (int i = 0; i < leaves; ++i) {
    const std::string id = id_of("l", i);
    if (i % 2 == 0) {
      nodes.push_back({{"id", id},
                       {"type", "ShaderNodeTexNoise"},
                       {"props", Json::object()},
                       {"in", {{"Scale", value_sock(2.0 + i)}, {"Detail", value_sock(2.0)}, {"Roughness", value_sock(0.5)},
                               {"Lacunarity", value_sock(2.0)}, {"Distortion", value_sock(0.1 * i)}}}});
    } else {
      nodes.push_back({{"id", id},
                       {"type", "ShaderNodeMath"},
                       {"props", {{"operation", i % 4 == 1 ? "MULTIPLY" : "SINE"}}},
                       {"in", {{"Value", value_sock(0.5 * i)}, {"Value_001", value_sock(1.5)}}}});
    }
    level.push_back(id);
  }
  int k = 0;
  while (level.size() > 1) {
    std::vector<std::string> next;
    for (std::size_t i = 0; i + 1 < level.size(); i += 2) {
      const std::string id = id_of("a", k++);
      nodes.push_back({{"id", id},
                       {"type", "ShaderNodeMath"},
                       {"props", {{"operation", "ADD"}}},
                       {"in", {{"Value", link_sock(level[i], "")}, {"Value_001", link_sock(level[i + 1], "")}}}});
      next.push_back(id);
    }
    if (level.size() % 2) next.push_back(level.back());
    level = std::move(next);
  }
  // Output names: noise leaves give "Fac", Math nodes "Value".
  std::map<std::string, std::string> outs;
  for (const Json& n : nodes) outs[n["id"]] = n["type"] == "ShaderNodeTexNoise" ? "Fac" : "Value";
  for (Json& n : nodes)
    for (auto& [name, sock] : n["in"].items())
      if (sock.contains("link")) sock["link"][1] = outs[sock["link"][0].get<std::string>()];
  return {{"nodes", nodes}, {"out", {{"surface", Json::array({level[0], outs[level[0]]})}}}};
}

struct Host {
  unreal::Editor ed;
  fs::path tmp = fs::temp_directory_path() / ("corvane_bench_mat_" + std::to_string(::getpid()));
  Host() {
    corvane_editor::reset_state();
    corvane_editor::reset_cache_dir();
    fs::create_directories(tmp);
    ed.platform.env["LOCALAPPDATA"] = tmp.string();
    ed.project.dir = tmp / "Proj";
  }
  ~Host() {
    corvane_editor::reset_state();
    corvane_editor::reset_cache_dir();
    fs::remove_all(tmp);
  }
};

// One request that rebuilds the material: the stored rebuild key is cleared first, as a changed
// tree would make it differ. `cold` drops the cached checks, so the program is checked again.
void request(benchmark::State& state, bool cold) {
  Host h;
  const Json msg = {{"t", "mat"}, {"req", 1}, {"name", "Bench"}, {"graph", tree(static_cast<int>(state.range(0)))}};
  corvane_editor::_graph_material(msg, "Bench");  // assets made, program checked once
  auto m = h.ed.find_asset(corvane_editor::MAT_ROOT + "/Bench/Graph/M_Bench.M_Bench");
  state.counters["custom_inputs"] = static_cast<double>(corvane_shader::compile(msg["graph"])["inputs"].size());
  for (auto _ : state) {
    state.PauseTiming();
    unreal::EditorAssetLibrary::set_metadata_tag(m, corvane_editor::GRAPH_TAG, "");
    if (cold) h.ed.shader_checks = unreal::ShaderCheckCache();
    state.ResumeTiming();
    corvane_editor::_graph_material(msg, "Bench");
  }
}

void BM_MatRequestChecked(benchmark::State& state) { request(state, true); }
void BM_MatRequestCached(benchmark::State& state) { request(state, false); }

// An unchanged material sent again, as the add-on re-sends one: Glossy whose colour and roughness
// are two pictures of range(0) x range(0) pixels, imported by the first request. Nothing is rebuilt
// and no picture imported again: the request reads and checks the pictures' files, keeps what it
// would put back on a refusal, and saves the instance.
void BM_MatRequestUnchangedPictures(benchmark::State& state) {
  Host h;
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const fs::path dir = fs::path(corvane_editor::cache_dir()) / "blender";
  fs::create_directories(dir);
  std::vector<std::uint8_t> px(static_cast<std::size_t>(n) * n * 4);
  Json images = Json::object();
  for (const char* name : {"wood", "grain"}) {
    // A pattern that does not compress to nothing, another for each picture.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 11) ^ name[0]);
    const std::string file = (dir / (std::string(name) + ".png")).string();
    unreal::write_png(file, n, n, 4, 8, px.data());
    images[name] = {{"file", file}};
  }
  auto image = [](const char* id, const char* picture) {
    return Json{{"id", id}, {"type", "ShaderNodeTexImage"}, {"props", {{"image", picture}}}, {"in", Json::object()},
                {"outs", {{"Color", "RGBA"}, {"Alpha", "VALUE"}}}};
  };
  auto linked = [](const char* type, const char* node, const char* out) {
    return Json{{"t", type}, {"link", Json::array({node, out, nullptr})}};
  };
  const Json nodes = Json::array(
      {Json{{"id", "S"}, {"type", "ShaderNodeBsdfAnisotropic"}, {"props", Json::object()},
            {"in", {{"Color", linked("RGBA", "A", "Color")}, {"Roughness", linked("VALUE", "G", "Alpha")}}}},
       image("A", "wood"), image("G", "grain")});
  const Json msg = {{"t", "mat"}, {"req", 1}, {"name", "Pictured"},
                    {"graph", {{"nodes", nodes}, {"out", {{"surface", Json::array({"S", "BSDF"})}}}, {"images", images}}}};
  corvane_editor::_graph_material(msg, "Pictured");  // the pictures imported, the material built
  for (auto _ : state) corvane_editor::_graph_material(msg, "Pictured");
}

void BM_CompileAlone(benchmark::State& state) {
  const Json ir = tree(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(corvane_shader::compile(ir));
}

BENCHMARK(BM_MatRequestChecked)->Arg(100)->Arg(200)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatRequestCached)->Arg(100)->Arg(200)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatRequestUnchangedPictures)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileAlone)->Arg(100)->Arg(200)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond);

// Keeps the cached-check times by tree size for the growth figures.
class Growth : public benchmark::ConsoleReporter {
 public:
  std::map<int, double> cached;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const std::string name = r.benchmark_name();
      if (name.rfind("BM_MatRequestCached/", 0) == 0 && r.run_type == Run::RT_Iteration)
        cached[std::stoi(name.substr(name.find('/') + 1))] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  unreal::keep_freed_memory();  // as the headless editor's process runs
  benchmark::Initialize(&argc, argv);
  Growth growth;
  benchmark::RunSpecifiedBenchmarks(&growth);
  auto& t = growth.cached;
  if (t.count(100) && t.count(200) && t.count(800)) {
    std::printf("link side (checks cached): growth exponent %.2f (100 -> 800 nodes), 800/200 = %.2fx\n",
                std::log(t[800] / t[100]) / std::log(8.0), t[800] / t[200]);
  }
  benchmark::Shutdown();
}
