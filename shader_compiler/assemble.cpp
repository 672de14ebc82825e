/*
 * Turns node trees into program pieces and joins several such pieces into one program. parts runs
 * one generator over a tree and returns its statement lines, result expression, requested
 * functions and structs, inputs and warnings. assemble writes the shared program head, then either
 * the first body alone or every body behind a chain of selector tests.
 */
#include "common/pyformat.hpp"
#include "shader_compiler/compile.hpp"
#include "shader_compiler/gen.hpp"
#include "shader_compiler/program.hpp"
#include "shader_compiler/types.hpp"

namespace corvane_shader {

Json parts(const Json& ir, const std::string& mode, bool use_params) { return parts(ir, mode, use_params, Json()); }

Json parts(const Json& ir, const std::string& mode, bool use_params, const Json& uv_bias) {
  return guarded([&] {
    Gen g(ir, mode, use_params, uv_bias);
    RunResult r = g.run();
    Json rec = Json::object();
    rec["body"] = g.lines.list();
    // Emission mode returns a plain colour expression; other modes return the base colour field of
    // the closure variable.
    rec["ret"] = mode == "emission" ? *r.base : *r.closure + ".base";
    rec["need"] = Json(std::vector<std::string>(g.need.begin(), g.need.end()));
    rec["structs"] = Json(std::vector<std::string>(g.structs.begin(), g.structs.end()));
    Json inputs = Json::object();
    for (const auto* e : g.inputs.in_order()) {
      // Each input's record is copied without its name entry and stored under e->first.
      Json rec = e->second;
      rec.erase("name");
      inputs[e->first] = std::move(rec);
    }
    rec["inputs"] = std::move(inputs);
    rec["warnings"] = g.warnings;
    return rec;
  });
}

std::string assemble(const std::vector<BodyPair>& bodies, const std::vector<std::string>& structs,
                     const std::vector<std::string>& need, const std::optional<std::string>& selector,
                     std::string_view wrap, std::string_view extra_lib) {
  // A struct named by several trees is declared once: a second declaration would not compile.
  std::set<std::string> s(structs.begin(), structs.end());
  std::set<std::string> nd(need.begin(), need.end());
  std::string code = program_head(HEADER, s, nd, extra_lib);
  if (!selector) {
    if (bodies.empty()) throw IndexError("assemble: no bodies");
    for (const auto& line : bodies[0].first) code += "\n" + line;
    code += "\n  return " + corvane::fill(wrap, {bodies[0].second}) + ";";
    return code;
  }
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // Body i wins when the selector is below i + 0.5 and no earlier test matched: with three
    // bodies, 1.2 picks body 1, -3 picks body 0, and 2.7 falls through to black.
    code += "\nif (" + *selector + " < " + std::to_string(i) + ".5) {";
    for (const auto& line : bodies[i].first) code += "\n" + line;
    code += "\n  return " + corvane::fill(wrap, {bodies[i].second}) + ";";
    code += "\n}";
  }
  code += "\nreturn float3(0.0, 0.0, 0.0);";
  return code;
}

}  // namespace corvane_shader
