#pragma once
// Helpers for the node translator tests: run one translator through a generator, and evaluate a
// compiled tree on the CPU harness with its parameters as input columns.
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "memo.hpp"
#include "shader_compiler/compile.hpp"
#include "shader_compiler/gen.hpp"
#include "tests/hlsl_harness/harness.hpp"

namespace fx {

// What translating one node left in a generator: its statements, the library functions it asked
// for, and the expression of every output.
struct Translated {
  std::vector<std::string> lines;
  std::set<std::string> need;
  std::map<std::string, std::string> outs;
};

inline Translated translate(const Json& ir, const std::string& nid, bool use_params = true) {
  corvane_shader::Gen g(ir, "surface", use_params);
  g.node(nid);
  Translated t{g.lines.list(), g.need, {}};
  for (const auto& [key, out] : memo(g))
    if (key.first == nid) t.outs[key.second] = out.expr;
  return t;
}

// Emission-mode compile of a tree whose output is (node, socket), run on the harness: the returned
// float3 per point, flattened.
inline std::vector<float> eval(const Json& nodes, const std::string& nid, const std::string& out,
                               const hlsl_harness::Values& in) {
  Json ir = tree(nodes, {{"surface", Json::array({nid, out})}});
  Json res = corvane_shader::compile(ir, "emission");
  return hlsl_harness::run(hlsl_harness::compiled_kernel(res), in).floats("return");
}

}  // namespace fx
