// Procedural texture coordinates and the simplest pattern textures (gradient, checker, magic).
// The patterns themselves live in the HLSL library; these translators only wire their arguments.
#include "common/pyvalue.hpp"
#include "shader_compiler/gen.hpp"
#include "shader_compiler/registry.hpp"
#include "shader_compiler/translators.hpp"

namespace corvane_shader {

// A present key is returned even when its value is null; dflt is used only when props has no such
// key.
Json prop(const Json& props, std::string_view key, const Json& dflt) {
  const Json* v = find(props, key);
  return v ? *v : dflt;
}

// Turns an enum property into its integer code by scanning table; a missing key looks up dflt
// instead. A non-string value, or a name absent from table, throws KeyError with the value's repr
// (or dflt's repr when the key was missing). Example: gradient_type "EASING" gives 2.
int prop_code(const Json& props, std::string_view key, std::string_view dflt, CodeTable table) {
  const Json* v = find(props, key);
  if (!v) {
    for (const auto& [name, code] : table)
      if (name == dflt) return code;
  } else if (v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    for (const auto& [name, code] : table)
      if (name == s) return code;
  }
  throw KeyError(v ? corvane::py_repr(*v) : corvane::repr_str(dflt));
}

// Only the four exact strings map to a dimension; any other value, non-strings included, throws
// KeyError.
int _DIMS(const Json& value) {
  if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    if (s == "1D") return 1;
    if (s == "2D") return 2;
    if (s == "3D") return 3;
    if (s == "4D") return 4;
  }
  throw KeyError(corvane::py_repr(value));
}

// Builds the scaled coordinate expression: d 1 uses only W, d 2 the xy of Vector, d 3 the whole
// vector, and any other d appends W as a fourth component. Vector falls back to generated
// coordinates and W to 0.0.
std::string _coord(Gen& g, const Json& n, int d, const std::string& scale) {
  if (d == 1) return "(" + g.inp(n, "W", "VALUE", "0.0") + " * " + scale + ")";
  if (d == 2) return "((" + g.vector_or(n, "Vector", "generated") + ").xy * " + scale + ")";
  if (d == 3) return "(" + g.vector_or(n, "Vector", "generated") + " * " + scale + ")";
  std::string v = g.vector_or(n, "Vector", "generated");
  std::string w = g.inp(n, "W", "VALUE", "0.0");
  return "(float4(" + v + ", " + w + ") * " + scale + ")";
}

void _tex_gradient(Gen& g, const Json& n) {
  g.use("tex_gradient");
  int code = prop_code(at(n, "props"), "gradient_type", "LINEAR",
                       {{"LINEAR", 0}, {"QUADRATIC", 1}, {"EASING", 2}, {"DIAGONAL", 3}, {"SPHERICAL", 4},
                        {"QUADRATIC_SPHERE", 5}, {"RADIAL", 6}});
  std::string v = g.vector_or(n, "Vector", "generated");
  // saturate keeps the value in [0, 1], and storing it once lets Fac and the grey Color share one
  // evaluation.
  std::string f = g.var("float", "saturate(L.tex_gradient(" + v + ", " + std::to_string(code) + "))");
  g.set(n, "Fac", f, "VALUE", false);
  g.set(n, "Color", "float3(" + f + ", " + f + ", " + f + ")", "RGBA", false);
}

void _tex_checker(Gen& g, const Json& n) {
  g.use("tex_checker");
  std::string v = g.vector_or(n, "Vector", "generated");
  std::string s = g.inp(n, "Scale", "VALUE");
  std::string f = g.var("float", "L.tex_checker(" + v + " * " + s + ")");
  g.set(n, "Fac", f, "VALUE", false);
  std::string c1 = g.inp(n, "Color1", "RGBA");
  std::string c2 = g.inp(n, "Color2", "RGBA");
  // The library result is compared exactly with 1.0: 1.0 picks Color1, every other value Color2.
  g.set(n, "Color", "((" + f + " == 1.0) ? " + c1 + " : " + c2 + ")", "RGBA");
}

void _tex_magic(Gen& g, const Json& n) {
  g.use("tex_magic");
  std::string v = g.vector_or(n, "Vector", "generated");
  std::string s = g.inp(n, "Scale", "VALUE");
  // The depth is written into the program as an integer literal, so it is fixed at translation
  // time rather than read from a socket.
  long long depth = corvane::to_int(prop(at(n, "props"), "turbulence_depth", Json(2)));
  std::string dist = g.inp(n, "Distortion", "VALUE");
  std::string c = g.var("float3", "L.tex_magic(" + v + ", " + s + ", " + std::to_string(depth) + ", " + dist + ")");
  g.set(n, "Color", c, "RGBA", false);
  // Fac is the mean of the three channels, e.g. (0.3, 0.6, 0.9) gives 0.6.
  g.set(n, "Fac", "((" + c + ".x + " + c + ".y + " + c + ".z) * (1.0 / 3.0))", "VALUE", false);
}

void register_textures() {
  node({"ShaderNodeTexGradient"}, _tex_gradient);
  node({"ShaderNodeTexChecker"}, _tex_checker);
  node({"ShaderNodeTexMagic"}, _tex_magic);
  node({"ShaderNodeTexNoise"}, _tex_noise);
  node({"ShaderNodeTexWhiteNoise"}, _tex_white);
  node({"ShaderNodeTexVoronoi"}, _tex_voronoi);
  node({"ShaderNodeTexBrick"}, _tex_brick);
  node({"ShaderNodeTexWave"}, _tex_wave);
  node({"ShaderNodeTexGabor"}, _tex_gabor);
  node({"ShaderNodeRadialTiling"}, _radial_tiling);
}

}  // namespace corvane_shader
