// The Map Range node: a value remapped from a source range onto a target range, as one float or
// per component of a float3.
#include <string>

#include "shader_compiler/gen.hpp"
#include "shader_compiler/registry.hpp"
#include "shader_compiler/translators.hpp"

namespace corvane_shader {

namespace {

// Builds the factor f = (v - fmin) / (fmax - fmin) per component, reshapes it by the
// interpolation, then maps it as tmin + f * (tmax - tmin); v = 0.5 over 0..1 into 10..20 gives f =
// 0.5 and 15. Any interpolation name not tested below, LINEAR included, leaves f linear.
void map_range_vector(Gen& g, const Json& n, const std::string& interp) {
  std::string v = g.var("float3", g.inp(n, "Vector", "VECTOR"));
  std::string fmin = g.var("float3", g.inp(n, "From_Min_FLOAT3", "VECTOR"));
  std::string fmax = g.var("float3", g.inp(n, "From_Max_FLOAT3", "VECTOR"));
  std::string tmin = g.var("float3", g.inp(n, "To_Min_FLOAT3", "VECTOR"));
  std::string tmax = g.var("float3", g.inp(n, "To_Max_FLOAT3", "VECTOR"));
  g.use("safe_divide3");
  // An empty source range in one component leaves that component's factor at 0.0.
  std::string f = g.var("float3", "L.safe_divide3(" + v + " - " + fmin + ", " + fmax + " - " + fmin + ")");
  // Each component steps as floor(f * (steps + 1)) / steps, and a step count of 0 or less gives
  // 0.0; f = 0.7 with 4 steps gives floor(3.5) / 4 = 0.75.
  if (interp == "STEPPED") {
    std::string st = g.var("float3", g.inp(n, "Steps_FLOAT3", "VECTOR"));
    std::string parts;
    for (const char* c : {"x", "y", "z"}) {
      if (!parts.empty()) parts += ", ";
      std::string sc = st + "." + c, fc = f + "." + c;
      parts += "(" + sc + " > 0.0) ? floor(" + fc + " * (" + sc + " + 1.0)) / " + sc + " : 0.0";
    }
    g.emit(f + " = float3(" + parts + ");");
  } else if (interp == "SMOOTHSTEP") {
    // f is saturated first, so 3f*f - 2f*f*f stays in 0..1; f = 0.25 gives 2.5 * 0.0625 = 0.15625.
    g.emit(f + " = saturate(" + f + "); " + f + " = (float3(3.0, 3.0, 3.0) - 2.0 * " + f + ") * (" + f + " * " + f + ");");
  } else if (interp == "SMOOTHERSTEP") {
    // The saturated f goes through 6f^5 - 15f^4 + 10f^3, which is 0 at 0 and 1 at 1.
    g.emit(f + " = saturate(" + f + "); " + f + " = " + f + " * " + f + " * " + f + " * (" + f + " * (" + f +
           " * 6.0 - 15.0) + 10.0);");
  }
  std::string r = g.var("float3", tmin + " + " + f + " * (" + tmax + " - " + tmin + ")");
  // Only the linear and stepped shapes can leave the target range; the smooth ones already
  // saturate f.
  if (prop_true(n, "clamp") && (interp == "LINEAR" || interp == "STEPPED")) {
    for (const char* c : {"x", "y", "z"}) {
      std::string rc = r + "." + c, lo = tmin + "." + c, hi = tmax + "." + c;
      // clamp needs its low bound first, so a reversed target range swaps the bounds: with tmin 1
      // and tmax 0, a value of 1.3 becomes 1.0.
      g.emit(rc + " = (" + lo + " > " + hi + ") ? clamp(" + rc + ", " + hi + ", " + lo + ") : clamp(" + rc + ", " + lo +
             ", " + hi + ");");
    }
  }
  // In vector mode the float output is the constant 0.0, just as the scalar form writes a zero
  // vector.
  g.set(n, "Vector", r, "VECTOR", false);
  g.set(n, "Result", "0.0", "VALUE", false);
}

// Unlike the vector form, the factor uses plain division and the smooth shapes come from library
// calls; the guard on the result covers an empty source range instead.
void map_range_scalar(Gen& g, const Json& n, const std::string& interp) {
  std::string v = g.var("float", g.inp(n, "Value", "VALUE"));
  std::string fmin = g.var("float", g.inp(n, "From Min", "VALUE"));
  std::string fmax = g.var("float", g.inp(n, "From Max", "VALUE"));
  std::string tmin = g.var("float", g.inp(n, "To Min", "VALUE"));
  std::string tmax = g.var("float", g.inp(n, "To Max", "VALUE"));
  std::string f = g.var("float", "0.0");
  std::string lin = f + " = (" + v + " - " + fmin + ") / (" + fmax + " - " + fmin + ");";
  if (interp == "LINEAR") {
    g.emit(lin);
  } else if (interp == "STEPPED") {
    std::string st = g.var("float", g.inp(n, "Steps", "VALUE"));
    g.emit(lin + " " + f + " = (" + st + " > 0.0) ? floor(" + f + " * (" + st + " + 1.0)) / " + st + " : 0.0;");
  } else {
    // A reversed source range evaluates the swapped range and mirrors the result.
    std::string fn = interp == "SMOOTHSTEP" ? "smoothstepc" : "smootherstep";
    g.use(fn);
    g.emit(f + " = (" + fmin + " > " + fmax + ") ? 1.0 - L." + fn + "(" + fmax + ", " + fmin + ", " + v + ") : L." + fn +
           "(" + fmin + ", " + fmax + ", " + v + ");");
  }
  // When fmax equals fmin the factor's division has no usable value, so the result is forced to
  // 0.0; a Value of 3 over the range 2..2 yields 0.0 whatever the target.
  std::string r = g.var("float", "(" + fmax + " != " + fmin + ") ? " + tmin + " + " + f + " * (" + tmax + " - " + tmin +
                                     ") : 0.0");
  if (prop_true(n, "clamp") && (interp == "LINEAR" || interp == "STEPPED"))
    g.emit(r + " = (" + tmin + " > " + tmax + ") ? clamp(" + r + ", " + tmax + ", " + tmin + ") : clamp(" + r + ", " +
           tmin + ", " + tmax + ");");
  g.set(n, "Result", r, "VALUE", false);
  g.set(n, "Vector", "float3(0.0, 0.0, 0.0)", "VECTOR", false);
}

}  // namespace

// A data_type other than FLOAT_VECTOR, or none at all, takes the scalar path.
void _map_range(Gen& g, const Json& n) {
  std::string interp = prop_text(n, "interpolation_type", "LINEAR");
  if (prop_text(n, "data_type", "") == "FLOAT_VECTOR")
    map_range_vector(g, n, interp);
  else
    map_range_scalar(g, n, interp);
}

void register_map_range() { node({"ShaderNodeMapRange"}, _map_range); }

}  // namespace corvane_shader
