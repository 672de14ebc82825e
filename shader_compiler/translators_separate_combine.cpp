// Separate and Combine nodes: a vector or a colour (in the RGB, HSV or HSL model) and its three
// components. Components are swizzles of one variable and never get variables of their own.
#include <string>

#include "shader_compiler/gen.hpp"
#include "shader_compiler/registry.hpp"
#include "shader_compiler/translators.hpp"

namespace corvane_shader {

// The vector goes into one variable, so its three swizzles read a single evaluation of the input.
void _sepxyz(Gen& g, const Json& n) {
  std::string v = g.var("float3", g.inp(n, "Vector", "VECTOR"));
  g.set(n, "X", v + ".x", "VALUE", false);
  g.set(n, "Y", v + ".y", "VALUE", false);
  g.set(n, "Z", v + ".z", "VALUE", false);
}

// The components go straight into a float3 constructor, with no variable of their own.
void _combxyz(Gen& g, const Json& n) {
  std::string x = g.inp(n, "X", "VALUE");
  std::string y = g.inp(n, "Y", "VALUE");
  std::string z = g.inp(n, "Z", "VALUE");
  g.set(n, "Vector", "float3(" + x + ", " + y + ", " + z + ")", "VECTOR");
}

// In HSV or HSL mode the colour is converted first, so Red, Green and Blue carry hue, saturation
// and value or lightness; any other mode is read as RGB.
void _sepcol(Gen& g, const Json& n) {
  std::string mode = prop_text(n, "mode", "RGB");
  std::string c = g.inp(n, "Color", "RGBA");
  if (mode == "HSV") {
    g.use("rgb_to_hsv");
    c = "L.rgb_to_hsv(" + c + ")";
  } else if (mode == "HSL") {
    g.use("rgb_to_hsl");
    c = "L.rgb_to_hsl(" + c + ")";
  }
  std::string v = g.var("float3", c);
  g.set(n, "Red", v + ".x", "VALUE", false);
  g.set(n, "Green", v + ".y", "VALUE", false);
  g.set(n, "Blue", v + ".z", "VALUE", false);
}

// The three inputs are taken as components of the chosen model and converted back to RGB; an
// unknown mode keeps them as RGB.
void _combcol(Gen& g, const Json& n) {
  std::string mode = prop_text(n, "mode", "RGB");
  std::string r = g.inp(n, "Red", "VALUE");
  std::string gr = g.inp(n, "Green", "VALUE");
  std::string b = g.inp(n, "Blue", "VALUE");
  std::string c = "float3(" + r + ", " + gr + ", " + b + ")";
  if (mode == "HSV") {
    g.use("hsv_to_rgb");
    c = "L.hsv_to_rgb(" + c + ")";
  } else if (mode == "HSL") {
    g.use("hsl_to_rgb");
    c = "L.hsl_to_rgb(" + c + ")";
  }
  // The result is a float3, published on an RGBA socket.
  g.set(n, "Color", c, "RGBA");
}

void register_separate_combine() {
  node({"ShaderNodeSeparateXYZ"}, _sepxyz);
  node({"ShaderNodeCombineXYZ"}, _combxyz);
  node({"ShaderNodeSeparateColor"}, _sepcol);
  node({"ShaderNodeCombineColor"}, _combcol);
}

}  // namespace corvane_shader
