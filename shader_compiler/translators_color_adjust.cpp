// Colour adjustment nodes: hue/saturation/value, brightness/contrast, gamma, invert and luma.
// Factors are not clamped: a factor outside 0..1 extrapolates, as the nodes do.
#include <string>

#include "shader_compiler/gen.hpp"
#include "shader_compiler/registry.hpp"
#include "shader_compiler/translators.hpp"
#include "shader_compiler/types.hpp"

namespace corvane_shader {

// Converts the colour to HSV, shifts the hue by Hue - 0.5 and wraps it with frac, scales
// saturation (clamped to 0..1) and value, converts back, then mixes with the input by Fac. With
// Hue 0.5, Saturation 1 and Value 1, frac(h + 1.0) returns h for any h in 0..1, so the colour
// comes out unchanged.
void _huesat(Gen& g, const Json& n) {
  g.use({"rgb_to_hsv", "hsv_to_rgb"});
  std::string f = g.var("float", g.inp(n, "Fac", "VALUE"));
  std::string c = g.var("float3", g.inp(n, "Color", "RGBA"));
  std::string h = g.var("float3", "L.rgb_to_hsv(" + c + ")");
  std::string u = g.inp(n, "Hue", "VALUE");
  std::string s = g.inp(n, "Saturation", "VALUE");
  std::string v = g.inp(n, "Value", "VALUE");
  // A hue of 0.5 is the neutral position of the node's slider.
  g.emit(h + ".x = frac(" + h + ".x + " + u + " + 0.5); " + h + ".y = saturate(" + h + ".y * " + s + "); " + h +
         ".z *= " + v + ";");
  g.emit(h + " = L.hsv_to_rgb(" + h + ");");
  // The mix is not clamped, so a Fac above 1 pushes past the adjusted colour; max only stops
  // channels from going negative.
  g.set(n, "Color", "max(" + f + " * " + h + " + (1.0 - " + f + ") * " + c + ", float3(0.0, 0.0, 0.0))", "RGBA");
}

// Computes (1 + k) * c + b - k * 0.5, so contrast pivots about 0.5. With contrast 1 and brightness
// 0, 0.5 stays 0.5 (2 * 0.5 - 0.5), while 0.25 becomes 0.0.
void _bright(Gen& g, const Json& n) {
  std::string c = g.inp(n, "Color", "RGBA");
  std::string b = g.var("float", g.inp(n, "Bright", "VALUE"));
  std::string k = g.var("float", g.inp(n, "Contrast", "VALUE"));
  g.set(n, "Color",
        "max((1.0 + " + k + ") * (" + c + ") + (" + b + " - " + k + " * 0.5), float3(0.0, 0.0, 0.0))", "RGBA");
}

// The colour is stored in a variable because the emitted branch rewrites its components in place.
// Gamma 0 gives white, matching pow(x, 0) = 1.
void _gamma(Gen& g, const Json& n) {
  std::string c = g.var("float3", g.inp(n, "Color", "RGBA"));
  std::string p = g.var("float", g.inp(n, "Gamma", "VALUE"));
  // Components at or below zero are kept: pow is undefined there.
  std::string line = "if (" + p + " == 0.0) " + c + " = float3(1.0, 1.0, 1.0); else {";
  for (const char* k : {"x", "y", "z"}) {
    std::string ck = c + "." + k;
    line += " if (" + ck + " > 0.0) " + ck + " = pow(" + ck + ", " + p + ");";
  }
  line += " }";
  g.emit(line);
  g.set(n, "Color", c, "RGBA");
}

// Fac 1 gives 1 - c, Fac 0 leaves c, and values in between blend the two.
void _invert(Gen& g, const Json& n) {
  std::string f = g.var("float", g.inp(n, "Fac", "VALUE"));
  std::string c = g.var("float3", g.inp(n, "Color", "RGBA"));
  g.set(n, "Color", f + " * (float3(1.0, 1.0, 1.0) - " + c + ") + (1.0 - " + f + ") * " + c, "RGBA");
}

// A weighted channel sum using the LUMA coefficients from types.hpp, printed as literals.
void _bw(Gen& g, const Json& n) {
  g.set(n, "Val",
        "dot(" + g.inp(n, "Color", "RGBA") + ", float3(" + repr_double(LUMA[0]) + ", " + repr_double(LUMA[1]) + ", " +
            repr_double(LUMA[2]) + "))",
        "VALUE");
}

void register_color_adjust() {
  node({"ShaderNodeHueSaturation"}, _huesat);
  node({"ShaderNodeBrightContrast"}, _bright);
  node({"ShaderNodeGamma"}, _gamma);
  node({"ShaderNodeInvert"}, _invert);
  node({"ShaderNodeRGBToBW"}, _bw);
}

}  // namespace corvane_shader
