// The Clamp node: plain (bounds as given) or range (bounds put in order first).
#include <string>

#include "shader_compiler/gen.hpp"
#include "shader_compiler/registry.hpp"
#include "shader_compiler/translators.hpp"

namespace corvane_shader {

void _clamp(Gen& g, const Json& n) {
  std::string v = g.inp(n, "Value", "VALUE");
  std::string lo = g.var("float", g.inp(n, "Min", "VALUE"));
  std::string hi = g.var("float", g.inp(n, "Max", "VALUE"));
  std::string r;
  if (prop_text(n, "clamp_type", "") == "RANGE")
    r = "((" + lo + " > " + hi + ") ? clamp(" + v + ", " + hi + ", " + lo + ") : clamp(" + v + ", " + lo + ", " + hi + "))";
  else
    r = "clamp(" + v + ", " + lo + ", " + hi + ")";
  g.set(n, "Result", r, "VALUE");
}

void register_clamp() { node({"ShaderNodeClamp"}, _clamp); }

}  // namespace corvane_shader
