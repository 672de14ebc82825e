// compile() of generated trees of 1,000 to 30,000 nodes and of a 100-deep chain.
#include <benchmark/benchmark.h>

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
  for (auto _ : state) benchmark::DoNotOptimize(compile(ir));
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["per_node"] =
      benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CompileWideTree)->Arg(1000)->Arg(2000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

void BM_CompileChain100(benchmark::State& state) {
  Json ir = chain(100);
  for (auto _ : state) benchmark::DoNotOptimize(compile(ir));
}
BENCHMARK(BM_CompileChain100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
