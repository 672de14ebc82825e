#pragma once
// Small harness for texture translator tests: one texture node fed (optionally) by a Value node.
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "memo.hpp"
#include "shader_compiler/compile.hpp"
#include "shader_compiler/gen.hpp"

namespace tx {

using fx::Json;

// A tree of `tex` (plus a Value node "Val" of 0.25) whose surface reads `out` of the texture; more
// consumers read the outputs listed in `also` (through TestSink nodes that nothing translates).
inline Json tree(const Json& tex, const std::string& out, const std::vector<std::string>& also = {}) {
  Json nodes = Json::array({fx::node("Val", "ShaderNodeValue", {}, {{"value", 0.25}}), tex});
  int i = 0;
  for (const auto& o : also)
    nodes.push_back(fx::node("Sink" + std::to_string(i++), "TestSink", {{"In", fx::linked("VALUE", tex["id"], o)}}));
  return fx::tree(std::move(nodes), {{"surface", Json::array({tex["id"], out})}});
}

// The statements the texture emits when `out` is requested, with literal socket values.
struct Run {
  std::vector<std::string> lines;
  std::set<std::string> need;
  std::set<std::string> structs;
  fx::Memo vars;
};
inline Run run(const Json& ir, const std::string& out) {
  corvane_shader::Gen g(ir, "emission", false);
  g.output(ir["out"]["surface"][0], out);
  return {g.lines.list(), g.need, g.structs, fx::memo(g)};
}
inline std::string expr(const Run& r, const std::string& node, const std::string& out) {
  return r.vars.at({node, out}).expr;
}

// The Generated coordinate as the generator writes it.
inline std::string generated() {
  Json ir = fx::tree(Json::array(), Json::object());
  corvane_shader::Gen g(ir, "emission", false);
  return g.geo("generated");
}

// Compiles the tree in emission mode and validates the HLSL; "" when it compiles.
inline std::string glsl_ok(const Json& ir) {
  Json res = corvane_shader::compile(ir, "emission", true);
  return fx::hlsl_check(res["code"], res["inputs"], res["outputs"]);
}

}  // namespace tx
