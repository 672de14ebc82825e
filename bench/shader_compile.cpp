// compile() of generated trees of 1,000 to 30,000 nodes, of a 100-deep chain and of a 4-level bump nest.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "shader_compiler/compile.hpp"
#include "shader_compiler/gen.hpp"
#include "shader_compiler/registry.hpp"

using corvane::Json;
using namespace corvane_shader;

namespace {

// A two-input node standing in for the arithmetic families: reads both inputs, emits one statement.
void bench_add(Gen& g, const Json& n) {
  std::string a = g.inp(n, "A", "VALUE"), b = g.inp(n, "B", "VALUE");
  g.set(n, "Out", a + " + " + b, "VALUE");
}
const bool registered = (node({"BenchAdd"}, bench_add), true);

// (Built with append rather than "v" + to_string: GCC 12 warns falsely about the latter at -O2.)
std::string id_of(const char* prefix, int i) {
  std::string s = prefix;
  s += std::to_string(i);
  return s;
}

Json sock_link(const std::string& id, const std::string& out) {
  return Json{{"t", "VALUE"}, {"link", Json::array({id, out, "VALUE"})}};
}

// A binary tree of adders over Value leaves: `count` nodes in all, every one reached.
Json wide_tree(int count) {
  Json nodes = Json::array();
  int leaves = (count + 1) / 2;
  for (int i = 0; i < leaves; ++i)
    nodes.push_back({{"id", id_of("v", i)}, {"type", "ShaderNodeValue"}, {"props", {{"value", i * 0.5}}},
                     {"in", Json::object()}});
  std::vector<std::pair<std::string, std::string>> level;
  for (int i = 0; i < leaves; ++i) level.push_back({id_of("v", i), "Value"});
  int k = 0;
  while (level.size() > 1) {
    std::vector<std::pair<std::string, std::string>> next;
    for (std::size_t i = 0; i + 1 < level.size(); i += 2) {
      std::string id = id_of("a", k++);
      nodes.push_back({{"id", id}, {"type", "BenchAdd"}, {"props", Json::object()},
                       {"in", {{"A", sock_link(level[i].first, level[i].second)},
                               {"B", sock_link(level[i + 1].first, level[i + 1].second)}}}});
      next.push_back({id, "Out"});
    }
    if (level.size() % 2) next.push_back(level.back());
    level = std::move(next);
  }
  return {{"nodes", nodes}, {"out", {{"surface", Json::array({level[0].first, level[0].second})}}}};
}

Json chain(int depth) {
  Json nodes = Json::array();
  nodes.push_back({{"id", "n0"}, {"type", "ShaderNodeValue"}, {"props", {{"value", 1.0}}}, {"in", Json::object()}});
  for (int i = 1; i < depth; ++i) {
    std::string prev = id_of("n", i - 1);
    nodes.push_back({{"id", id_of("n", i)}, {"type", "BenchAdd"}, {"props", Json::object()},
                     {"in", {{"A", sock_link(prev, i == 1 ? "Value" : "Out")}, {"B", {{"t", "VALUE"}, {"v", 2.0}}}}}});
  }
  return {{"nodes", nodes}, {"out", {{"surface", Json::array({id_of("n", depth - 1), "Out"})}}}};
}

// Compile time per node should not grow with the tree: "per_node" is the time of one node.
void BM_CompileWideTree(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Json ir = wide_tree(count);
  for (auto _ : state) {
    Json res = compile(ir);
    benchmark::DoNotOptimize(res);
    // Freeing the result is the caller's work, and the allocator's: out of the compiler's time.
    state.PauseTiming();
    res = Json();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["per_node"] =
      benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// The tree sizes, in real time: a tree that nests deep compiles on a thread of its own, whose time
// the CPU clock of this thread would miss. Repeated, with the fastest run reported beside the
// mean: on a shared machine the load of other work, not the compiler, decides most of the spread.
void tree_sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(3000)->Arg(10000)->Arg(30000);
  b->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
  b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}
BENCHMARK(BM_CompileWideTree)->Apply(tree_sizes);

void BM_CompileChain100(benchmark::State& state) {
  Json ir = chain(100);
  for (auto _ : state) benchmark::DoNotOptimize(compile(ir));
}
BENCHMARK(BM_CompileChain100)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {
// Bumps nested `depth` deep over a noise height: each bump's height reads the normal of the bump
// below it, so every level re-translates everything beneath it three times.
Json bump_nest(int depth) {
  auto val = [](double v) { return Json{{"t", "VALUE"}, {"v", v}}; };
  auto vec = [](const std::string& id, const std::string& out) {
    return Json{{"t", "VECTOR"}, {"link", Json::array({id, out, "VECTOR"})}};
  };
  Json nodes = Json::array();
  nodes.push_back({{"id", "noise"}, {"type", "ShaderNodeTexNoise"}, {"props", {{"noise_dimensions", "3D"}}},
                   {"in", {{"Vector", vec("geo", "Position")}, {"Scale", val(3.0)}, {"Detail", val(2.0)},
                           {"Roughness", val(0.5)}, {"Lacunarity", val(2.0)}, {"Distortion", val(0.0)}}}});
  nodes.push_back({{"id", "geo"}, {"type", "ShaderNodeNewGeometry"}, {"props", Json::object()}, {"in", Json::object()}});
  for (int i = 0; i < depth; ++i) {
    Json in = {{"Strength", val(1.0)}, {"Distance", val(0.1)}};
    if (i == 0) {
      in["Height"] = {{"t", "VALUE"}, {"link", Json::array({"noise", "Fac", "VALUE"})}};
    } else {
      in["Height"] = {{"t", "VALUE"}, {"link", Json::array({id_of("h", i), "Value", "VALUE"})}};
      nodes.push_back({{"id", id_of("h", i)}, {"type", "ShaderNodeVectorMath"}, {"props", {{"operation", "DOT_PRODUCT"}}},
                       {"in", {{"Vector", vec(id_of("b", i - 1), "Normal")}, {"Vector_001", vec("noise", "Color")}}}});
    }
    nodes.push_back({{"id", id_of("b", i)}, {"type", "ShaderNodeBump"}, {"props", Json::object()}, {"in", in}});
  }
  nodes.push_back({{"id", "bsdf"}, {"type", "ShaderNodeBsdfDiffuse"}, {"props", Json::object()},
                   {"in", {{"Color", {{"t", "RGBA"}, {"v", {0.8, 0.8, 0.8, 1.0}}}}, {"Normal", vec(id_of("b", depth - 1), "Normal")}}}});
  return {{"nodes", nodes}, {"out", {{"surface", Json::array({"bsdf", "BSDF"})}}}};
}
}  // namespace

// Compile time of a 4-level bump nest; "bytes" is the size of the program it writes.
void BM_CompileBumpNest4(benchmark::State& state) {
  Json ir = bump_nest(4);
  std::size_t bytes = 0;
  for (auto _ : state) {
    Json res = compile(ir);
    bytes = res["code"].get_ref<const std::string&>().size();
    benchmark::DoNotOptimize(res);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CompileBumpNest4)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
namespace {
// The yardstick for "flat": a copy of the same tree touches every record once and does nothing
// else, so its time per node shows what the machine's caches and allocator alone make of the size.
void BM_CopyTree(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Json ir = wide_tree(count);
  for (auto _ : state) {
    Json c = ir;
    benchmark::DoNotOptimize(c);
  }
  state.counters["per_node"] =
      benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CopyTree)->Apply(tree_sizes);
}  // namespace
