// The Mix node (float, vector and colour forms) and the colour-only MixRGB node. Colour blends call
// the library's "mix_<blend type>" functions; the other forms are written inline.
#include <algorithm>
#include <cctype>
#include <iterator>
#include <string_view>
#include <string>

#include "common/pyvalue.hpp"
#include "shader_compiler/gen.hpp"
#include "shader_compiler/registry.hpp"
#include "shader_compiler/translators.hpp"

namespace corvane_shader {

namespace {
// The blend types the library has a "mix_" function for.
constexpr std::string_view BLEND_TYPES[] = {"MIX",        "ADD",     "MULTIPLY", "SCREEN",     "OVERLAY",
                                            "SUBTRACT",   "DIVIDE",  "DIFFERENCE", "EXCLUSION", "DARKEN",
                                            "LIGHTEN",    "DODGE",   "BURN",     "HUE",        "SATURATION",
                                            "VALUE",      "COLOR",   "SOFT_LIGHT", "LINEAR_LIGHT"};

// The blend type, lower-cased to name its library function; since it is lower-cased anyway, it is
// recognised in any case. The text is pasted into the program, so anything outside the list is
// refused here rather than left for program assembly to trip over.
std::string blend_name(const Json& n) {
  const std::string given = prop_text(n, "blend_type", "MIX");
  std::string upper = given;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (std::find(std::begin(BLEND_TYPES), std::end(BLEND_TYPES), upper) == std::end(BLEND_TYPES))
    throw Unsupported(key_text(at(n, "type")) + ": unknown blend_type " + corvane::repr_str(given));
  for (char& ch : upper) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return upper;
}
}  // namespace

void _mix(Gen& g, const Json& n) {
  std::string dt = prop_text(n, "data_type", "FLOAT");
  if (dt == "VECTOR" && prop_text(n, "factor_mode", "") == "NON_UNIFORM") {
    std::string f = g.inp(n, "Factor_Vector", "VECTOR");
    if (prop_true(n, "clamp_factor")) f = "saturate(" + f + ")";
    std::string a = g.inp(n, "A_Vector", "VECTOR");
    std::string b = g.inp(n, "B_Vector", "VECTOR");
    // The factor is declared after both operands so their upstream statements come first.
    f = g.var("float3", f);
    g.set(n, "Result_Vector", "(" + a + ") * (float3(1.0, 1.0, 1.0) - " + f + ") + (" + b + ") * " + f, "VECTOR");
    return;
  }
  std::string f = g.inp(n, "Factor_Float", "VALUE");
  f = g.var("float", prop_true(n, "clamp_factor") ? "saturate(" + f + ")" : f);
  if (dt == "FLOAT") {
    std::string a = g.inp(n, "A_Float", "VALUE");
    std::string b = g.inp(n, "B_Float", "VALUE");
    g.set(n, "Result_Float", "(" + a + ") * (1.0 - " + f + ") + (" + b + ") * " + f, "VALUE");
  } else if (dt == "VECTOR") {
    std::string a = g.inp(n, "A_Vector", "VECTOR");
    std::string b = g.inp(n, "B_Vector", "VECTOR");
    g.set(n, "Result_Vector", "(" + a + ") * (float3(1.0, 1.0, 1.0) - " + f + ") + (" + b + ") * " + f, "VECTOR");
  } else if (dt == "RGBA") {
    std::string bt = blend_name(n);
    g.use("mix_" + bt);
    std::string a = g.inp(n, "A_Color", "RGBA");
    std::string b = g.inp(n, "B_Color", "RGBA");
    std::string r = "L.mix_" + bt + "(" + f + ", " + a + ", " + b + ")";
    if (prop_true(n, "clamp_result")) r = "saturate(" + r + ")";
    g.set(n, "Result_Color", r, "RGBA");
  } else {
    throw Unsupported("Mix node in " + dt + " mode");
  }
}

void _mixrgb(Gen& g, const Json& n) {
  std::string bt = blend_name(n);
  g.use("mix_" + bt);
  // The factor is always kept to 0..1; "use_clamp" clamps the result only.
  std::string f = g.var("float", "saturate(" + g.inp(n, "Fac", "VALUE") + ")");
  std::string c1 = g.inp(n, "Color1", "RGBA");
  std::string c2 = g.inp(n, "Color2", "RGBA");
  std::string r = "L.mix_" + bt + "(" + f + ", " + c1 + ", " + c2 + ")";
  if (prop_true(n, "use_clamp")) r = "saturate(" + r + ")";
  g.set(n, "Color", r, "RGBA");
}

void register_mix() {
  node({"ShaderNodeMix"}, _mix);
  node({"ShaderNodeMixRGB"}, _mixrgb);
}

}  // namespace corvane_shader
