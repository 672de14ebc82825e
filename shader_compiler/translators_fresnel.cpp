// Fresnel and Layer Weight: the dielectric reflectance between the incoming direction and the
// normal, with the index ratio inverted on one side of the surface, and Layer Weight's shaped
// facing ratio. The clamps keep every division finite.
#include <string>

#include "shader_compiler/gen.hpp"
#include "shader_compiler/registry.hpp"
#include "shader_compiler/translators_surface.hpp"

namespace corvane_shader {

void _fresnel(Gen& g, const Json& n) {
  g.use("fresnel_dielectric_cos");
  std::string eta = g.var("float", "max(" + g.inp(n, "IOR", "VALUE") + ", 1e-5)");
  g.emit("if (" + g.geo("twosided") + " < 0.0) " + eta + " = 1.0 / " + eta + ";");
  std::string I = g.geo("I");
  std::string N = _normal_or_shading(g, n);
  g.set(n, "Fac", "L.fresnel_dielectric_cos(dot(" + I + ", " + N + "), " + eta + ")", "VALUE");
}

void _layer_weight(Gen& g, const Json& n) {
  g.use("fresnel_dielectric_cos");
  std::string b = g.var("float", g.inp(n, "Blend", "VALUE"));
  std::string N = g.var("float3", _normal_or_shading(g, n));
  std::string I = g.geo("I");
  std::string eta = g.var("float", "max(1.0 - " + b + ", 1e-5)");
  g.emit(eta + " = (" + g.geo("twosided") + " < 0.0) ? " + eta + " : 1.0 / " + eta + ";");
  g.set(n, "Fresnel", "L.fresnel_dielectric_cos(dot(" + I + ", " + N + "), " + eta + ")", "VALUE");
  std::string f = g.var("float", "abs(dot(" + I + ", " + N + "))");
  std::string e = g.var("float", b);
  g.emit("if (" + e + " != 0.5) { " + e + " = clamp(" + e + ", 0.0, 1.0 - 1e-5); " + e + " = (" + e + " < 0.5) ? 2.0 * " + e +
         " : 0.5 / (1.0 - " + e + "); " + f + " = pow(" + f + ", " + e + "); }");
  g.set(n, "Facing", "1.0 - " + f, "VALUE");
}

void register_fresnel() {
  node({"ShaderNodeFresnel"}, _fresnel);
  node({"ShaderNodeLayerWeight"}, _layer_weight);
}

}  // namespace corvane_shader
