// Gabor noise and radial tiling: thin wrappers around one library call each.
#include "shader_compiler/gen.hpp"
#include "shader_compiler/translators.hpp"

namespace corvane_shader {

// Any value other than the exact string "3D", including a missing or non-string property, selects
// the 2D variant; the digit is passed to the library as the last argument.
void _tex_gabor(Gen& g, const Json& n) {
  g.use("gabor");
  const Json t = prop(at(n, "props"), "gabor_type", Json("2D"));
  const char* dims = (t.is_string() && t.get_ref<const std::string&>() == "3D") ? "3" : "2";
  std::string v = g.vector_or(n, "Vector", "generated");
  std::string scale = g.inp(n, "Scale", "VALUE");
  std::string freq = g.inp(n, "Frequency", "VALUE");
  std::string aniso = g.inp(n, "Anisotropy", "VALUE");
  // Both orientations are passed whatever the dimension, each with its own fallback expression
  // given to g.inp.
  std::string o2 = g.inp(n, "Orientation 2D", "VALUE", "0.785398163");
  std::string o3 = g.inp(n, "Orientation 3D", "VECTOR", "float3(1.41421356, 1.41421356, 0.0)");
  // The three outputs come back packed in one float3 (x value, y phase, z intensity) and are split
  // into the sockets below.
  std::string r = g.var("float3", "L.tex_gabor(" + v + ", " + scale + ", " + freq + ", " + aniso + ", " + o2 + ", " +
                                      o3 + ", " + dims + ")");
  g.set(n, "Value", r + ".x", "VALUE", false);
  g.set(n, "Phase", r + ".y", "VALUE", false);
  g.set(n, "Intensity", r + ".z", "VALUE", false);
}

void _radial_tiling(Gen& g, const Json& n) {
  g.use("radial_tiling");
  std::string vec = g.var("float3", g.inp(n, "Vector", "VECTOR"));
  // Sides is floored at 2.0 and held in a variable, so the Segment ID call below uses the same
  // clamped count as the main call.
  std::string sides = g.var("float", "max(" + g.inp(n, "Sides", "VALUE") + ", 2.0)");
  std::string round = g.var("float", "clamp(" + g.inp(n, "Roundness", "VALUE") + ", 0.0, 1.0)");
  // An absent normalize property reads as null and so gives "false".
  const char* norm = truthy(prop(at(n, "props"), "normalize", Json(nullptr))) ? "true" : "false";
  std::string o = g.var("float4", std::string("L.calculate_out_variables(true, true, ") + norm + ", " + sides + ", " +
                                      round + ", " + vec + ".xy)");
  // The packed components are swapped here: the x coordinate is o.y, the y coordinate is o.x, and
  // z is 0.
  g.set(n, "Segment Coordinates", "float3(" + o + ".y, " + o + ".x, 0.0)", "VECTOR");
  // The segment number is a second pass over the polygon: only paid for when read.
  if (g.used.count(key_text(at(n, "id")), "Segment ID"))
    g.set(n, "Segment ID", "L.calculate_out_segment_id(" + sides + ", " + vec + ".xy)", "VALUE");
  g.set(n, "Segment Width", o + ".z", "VALUE");
  g.set(n, "Segment Rotation", o + ".w", "VALUE");
}

}  // namespace corvane_shader
