// Blackbody and Wavelength nodes: physically based colour sources, each one library call. Both
// clamp the colour at 0 from below (the fits and the spectral matrix go negative) and leave it
// unbounded above.
#include <array>
#include <string>

#include "shader_compiler/gen.hpp"
#include "shader_compiler/registry.hpp"

namespace corvane_shader {

// CIE XYZ to linear Rec. 709, one row per output channel.
inline constexpr std::array<std::array<double, 3>, 3> XYZ_TO_REC709{{
    {3.2404542, -1.5371385, -0.4985314},
    {-0.969266, 1.8760108, 0.041556},
    {0.0556434, -0.2040259, 1.0572252},
}};

void _blackbody(Gen& g, const Json& n) {
  g.use("blackbody_rec709");
  std::string t = g.inp(n, "Temperature", "VALUE");
  g.set(n, "Color", "max(L.blackbody_rec709(" + t + "), float3(0.0, 0.0, 0.0))", "RGBA");
}

void _wavelength(Gen& g, const Json& n) {
  g.use("wavelength_xyz");
  std::string xyz = g.var("float3", "L.wavelength_xyz(" + g.inp(n, "Wavelength", "VALUE") + ")");
  std::string rows;
  for (const auto& r : XYZ_TO_REC709) {
    if (!rows.empty()) rows += ", ";
    rows += "dot(" + xyz + ", float3(" + _f(r[0]) + ", " + _f(r[1]) + ", " + _f(r[2]) + "))";
  }
  g.set(n, "Color", "max(float3(" + rows + ") * (1.0 / 2.52), float3(0.0, 0.0, 0.0))", "RGBA");
}

void register_physics_nodes() {
  node({"ShaderNodeBlackbody"}, _blackbody);
  node({"ShaderNodeWavelength"}, _wavelength);
}

}  // namespace corvane_shader
