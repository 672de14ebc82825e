// The Color Ramp node: a chain of independent `if` statements over the stops, each assigning one
// float4 result. With parameters on, every stop's position and colour is a material parameter.
#include <string>
#include <tuple>
#include <vector>

#include "shader_compiler/gen.hpp"
#include "shader_compiler/registry.hpp"
#include "shader_compiler/translators.hpp"

namespace corvane_shader {

RampHlsl _ramp_hlsl(Gen& g, const Json& n) {
  const Json& ramp = at(n, "ramp");
  const Json& stops = at(ramp, "stops");
  RampHlsl r{g.var("float", g.inp(n, "Fac", "VALUE")), {}, {}, &ramp};
  std::string id = key_text(at(n, "id"));
  if (!stops.is_array()) throw TypeError("the ramp's stops of node '" + id + "' are not a list");
  for (std::size_t j = 0; j < stops.size(); ++j)
    r.pos.push_back(g.param(id, "stop" + std::to_string(j) + "_pos", "VALUE", item(item(stops, j), 0)));
  for (std::size_t j = 0; j < stops.size(); ++j) {
    const Json& given = item(item(stops, j), 1);
    // Both paths need four numbers: a parameter default reaches the material as it is stored.
    if (!given.is_array() || given.size() != 4)
      throw TypeError("a ramp colour of node '" + id + "' must be a list of four numbers");
    const std::string socket = "stop" + std::to_string(j) + "_col";
    for (const Json& x : given) {
      if (!x.is_number()) throw TypeError("a ramp colour of node '" + id + "' must be a list of four numbers");
      require_finite(x.get<double>(), id, socket);
    }
    const Json& col = given;
    if (g.use_params) {
      // Read as a float4 as it stands: the ramp needs the alpha as well.
      std::string name = g.param_name(id, socket);
      g.add_param(name, "vector", col);
      r.col.push_back(name);
    } else {
      r.col.push_back("float4(" + _f(col[0]) + ", " + _f(col[1]) + ", " + _f(col[2]) + ", " + _f(col[3]) + ")");
    }
  }
  return r;
}

void _ramp(Gen& g, const Json& n) {
  RampHlsl r = _ramp_hlsl(g, n);
  std::string interp = key_text(at(*r.ramp, "interp"));
  std::string mode = key_text(at(*r.ramp, "mode"));
  std::string out = g.tmp("rc");
  std::size_t k = r.col.size();
  if (k == 0) throw IndexError("the Color Ramp '" + key_text(at(n, "id")) + "' has no stops");
  const std::string& fac = r.fac;
  g.emit("float4 " + out + " = " + r.col[0] + ";");
  if (k > 1) {
    g.emit("if (" + fac + " >= " + r.pos[k - 1] + ") " + out + " = " + r.col[k - 1] + ";");
    for (std::size_t j = 0; j + 1 < k; ++j) {
      const std::string &a = r.pos[j], &b = r.pos[j + 1], &ca = r.col[j], &cb = r.col[j + 1];
      // The floor on the divisor keeps two stops at one position finite.
      std::string t = "saturate((" + fac + " - " + a + ") / max(" + b + " - " + a + ", 1e-10))";
      std::string blend;
      if (interp == "CONSTANT") {
        blend = ca;
      } else {
        if (interp == "EASE") t = "(3.0 - 2.0 * (" + t + ")) * (" + t + ") * (" + t + ")";
        if (mode == "HSV" || mode == "HSL") {
          std::string to = mode == "HSV" ? "rgb_to_hsv" : "rgb_to_hsl";
          std::string fr = mode == "HSV" ? "hsv_to_rgb" : "hsl_to_rgb";
          g.use({to, fr});
          blend = "float4(L." + fr + "(lerp(L." + to + "(" + ca + ".rgb), L." + to + "(" + cb + ".rgb), " + t + ")), lerp(" +
                  ca + ".a, " + cb + ".a, " + t + "))";
        } else {
          blend = "lerp(" + ca + ", " + cb + ", " + t + ")";
        }
      }
      g.emit("if (" + fac + " >= " + a + " && " + fac + " < " + b + ") " + out + " = " + blend + ";");
    }
    if (interp == "B_SPLINE" || interp == "CARDINAL")
      g.warnings.push_back(key_text(at(n, "id")) + ": Color Ramp " + interp + " interpolation is evaluated as linear");
  }
  g.set(n, "Color", out + ".rgb", "RGBA", false);
  g.set(n, "Alpha", out + ".a", "VALUE", false);
}

void register_ramp() { node({"ShaderNodeValToRGB"}, _ramp); }

}  // namespace corvane_shader
