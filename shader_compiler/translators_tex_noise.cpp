// Fractal noise and white noise textures. The noise function is picked by dimension and fractal
// type; the colour costs two extra fractal evaluations, so it is only asked for when a link reads it.
#include <algorithm>
#include <iterator>

#include "common/pyvalue.hpp"
#include "shader_compiler/gen.hpp"
#include "shader_compiler/translators.hpp"
#include "shader_funcs/library.hpp"

namespace corvane_shader {

void _tex_noise(Gen& g, const Json& n) {
  const Json& props = at(n, "props");
  int d = _DIMS(prop(props, "noise_dimensions", Json("3D")));
  const Json t = prop(props, "noise_type", Json("FBM"));
  // The type names a library function in the program text: only the five fractal types may.
  static const char* const TYPES_[] = {"FBM", "MULTIFRACTAL", "HETERO_TERRAIN", "HYBRID_MULTIFRACTAL",
                                       "RIDGED_MULTIFRACTAL"};
  if (!t.is_string() || std::none_of(std::begin(TYPES_), std::end(TYPES_), [&](const char* x) { return t == x; }))
    throw Unsupported(key_text(at(n, "type")) + ": unknown noise_type " + corvane::py_repr(t));
  std::string name = "noise_texture" + std::to_string(d) + "_" + t.get<std::string>();
  g.use(name);
  std::string s = g.var("float", g.inp(n, "Scale", "VALUE"));
  std::string co = g.var(corvane_shader_funcs::TYPES().at(d), _coord(g, n, d, s));
  std::string det = g.var("float", "clamp(" + g.inp(n, "Detail", "VALUE") + ", 0.0, 15.0)");
  std::string rough = g.var("float", "max(" + g.inp(n, "Roughness", "VALUE") + ", 0.0)");
  std::string c = g.tmp("c");
  g.emit("float3 " + c + ";");
  const char* want = g.used.count(key_text(at(n, "id")), "Color") ? "1.0" : "0.0";
  // Trees from Blender before 4.0 have no Lacunarity socket: those versions fix it at 2.0.
  std::string lac = g.inp(n, "Lacunarity", "VALUE", "2.0");
  std::string off = g.inp(n, "Offset", "VALUE", "0.0");
  std::string gain = g.inp(n, "Gain", "VALUE", "1.0");
  std::string dist = g.inp(n, "Distortion", "VALUE");
  const char* norm = truthy(prop(props, "normalize", Json(true))) ? "1.0" : "0.0";
  std::string f = g.var("float", "L." + name + "(" + co + ", " + det + ", " + rough + ", " + lac + ", " + off + ", " +
                                     gain + ", " + dist + ", " + norm + ", " + want + ", " + c + ")");
  g.set(n, "Fac", f, "VALUE", false);
  g.set(n, "Color", c, "RGBA", false);
}

void _tex_white(Gen& g, const Json& n) {
  int d = _DIMS(prop(at(n, "props"), "noise_dimensions", Json("3D")));
  const std::string& T = corvane_shader_funcs::TYPES().at(d);
  std::string co;
  if (d == 1) {
    co = g.var("float", g.inp(n, "W", "VALUE", "0.0"));
  } else {
    std::string v = g.vector_or(n, "Vector", "generated");
    std::string e = d == 2 ? "(" + v + ").xy" : d == 3 ? v : "float4(" + v + ", " + g.inp(n, "W", "VALUE", "0.0") + ")";
    co = g.var(T, e);
  }
  g.use({"hash_" + T + "_to_float", "hash_" + T + "_to_float3"});
  g.set(n, "Value", "L.hash_" + T + "_to_float(" + co + ")", "VALUE");
  g.set(n, "Color", "L.hash_" + T + "_to_float3(" + co + ")", "RGBA");
}

}  // namespace corvane_shader
