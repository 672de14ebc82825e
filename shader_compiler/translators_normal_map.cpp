// Normal Map: a map colour decoded into a world-space shading normal in any of the five spaces.
// A degenerate result (zero length, NaN, infinity) falls back to the unperturbed normal at run time.
#include <string>

#include "shader_compiler/gen.hpp"
#include "shader_compiler/registry.hpp"
#include "shader_compiler/translators.hpp"
#include "shader_compiler/translators_surface.hpp"

namespace corvane_shader {

void _normal_map(Gen& g, const Json& n) {
  std::string sp = prop_text(n, "space", "TANGENT");
  // The colour is decoded from 0..1 to -1..1, so a channel of 0.5 becomes 0 and 1.0 stays 1.
  std::string c = g.var("float3", "2.0 * (" + g.inp(n, "Color", "RGBA") + " - float3(0.5, 0.5, 0.5))");
  // The DirectX convention stores green inverted, so y is negated.
  if (prop_text(n, "convention", "") == "DIRECTX") g.emit(c + ".y = -" + c + ".y;");
  std::string s = g.var("float", g.inp(n, "Strength", "VALUE"));
  std::string nf = g.var("float3", g.geo("Nf"));
  // Only the tangent and object spaces need the object axes and the object-to-world call.
  bool object_axes = sp == "TANGENT" || sp == "OBJECT" || sp == "BLENDER_OBJECT";
  std::string ox, oy, oz;
  if (object_axes) {
    ox = g.geo("ox"), oy = g.geo("oy"), oz = g.geo("oz");
    g.use("n_obj_to_world");
  }
  g.use("safe_normalize");
  std::string nm = g.tmp("nm");
  if (sp == "TANGENT") {
    std::string nl = g.var("float3", g.geo("Nl"));
    std::string tl = g.var("float3", g.geo("Tl"));
    std::string bl = g.var("float3", g.geo("Bl"));
    // The bitangent is rebuilt from the normal and the tangent instead of being taken from the
    // mesh as given.
    std::string bc = g.var("float3", "cross(" + nl + ", " + tl + ")");
    // The rebuilt bitangent takes the handedness of the mesh's own (mirrored UVs).
    g.emit("if (dot(" + bc + ", " + bl + ") < 0.0) " + bc + " = -" + bc + ";");
    // Strength scales x and y and moves z from 1 towards the map's z, so a strength of 0 gives the
    // flat (0, 0, 1).
    g.emit(c + ".x *= " + s + "; " + c + ".y *= " + s + "; " + c + ".z = lerp(1.0, " + c + ".z, saturate(" + s + "));");
    g.emit("float3 " + nm + " = L.n_obj_to_world(L.safe_normalize(" + c + ".x * " + tl + " + " + c + ".y * " + bc + " + " + c +
           ".z * " + nl + "), " + ox + ", " + oy + ", " + oz + ");");
    g.emit("if (" + g.geo("twosided") + " < 0.0) " + nm + " = -" + nm + ";");
  } else {
    // The Blender spaces negate y and z before use.
    if (sp == "BLENDER_OBJECT" || sp == "BLENDER_WORLD") g.emit(c + ".y = -" + c + ".y; " + c + ".z = -" + c + ".z;");
    if (sp == "OBJECT" || sp == "BLENDER_OBJECT")
      g.emit("float3 " + nm + " = L.n_obj_to_world(" + c + ", " + ox + ", " + oy + ", " + oz + ");");
    else
      g.emit("float3 " + nm + " = L.safe_normalize(" + c + ");");
    g.emit("if (" + g.geo("twosided") + " < 0.0) " + nm + " = -" + nm + ";");
    // A strength other than 1 moves from the unperturbed normal towards the mapped one by max(s,
    // 0): 0 keeps nf, and 2 overshoots past nm before normalising.
    g.emit("if (" + s + " != 1.0) " + nm + " = L.safe_normalize(" + nf + " + (" + nm + " - " + nf + ") * max(" + s + ", 0.0));");
  }
  g.emit("if (dot(" + nm + ", " + nm + ") == 0.0 || any(isnan(" + nm + ")) || any(isinf(" + nm + "))) " + nm + " = " + nf + ";");
  g.set(n, "Normal", nm, "VECTOR", false);
}

}  // namespace corvane_shader
