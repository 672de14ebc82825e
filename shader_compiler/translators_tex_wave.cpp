// Wave texture: enumerated properties become integer codes for the one library call.
#include "shader_compiler/gen.hpp"
#include "shader_compiler/translators.hpp"

namespace corvane_shader {

void _tex_wave(Gen& g, const Json& n) {
  g.use("tex_wave");
  const Json& props = at(n, "props");
  const Json* wt = find(props, "wave_type");
  // A missing wave_type or "BANDS" gives 0; any other value, an unknown string included, gives 1
  // instead of throwing as the other properties do.
  int type = (!wt || (wt->is_string() && wt->get_ref<const std::string&>() == "BANDS")) ? 0 : 1;
  // The directions and the profile go through prop_code, so an unknown name throws KeyError; all
  // four codes become integer literals in the call.
  int bands = prop_code(props, "bands_direction", "X", {{"X", 0}, {"Y", 1}, {"Z", 2}, {"DIAGONAL", 3}});
  int rings = prop_code(props, "rings_direction", "X", {{"X", 0}, {"Y", 1}, {"Z", 2}, {"SPHERICAL", 3}});
  int profile = prop_code(props, "wave_profile", "SIN", {{"SIN", 0}, {"SAW", 1}, {"TRI", 2}});
  std::string v = g.vector_or(n, "Vector", "generated");
  std::string scale = g.inp(n, "Scale", "VALUE");
  std::string dist = g.inp(n, "Distortion", "VALUE");
  std::string detail = g.inp(n, "Detail", "VALUE");
  std::string dscale = g.inp(n, "Detail Scale", "VALUE");
  std::string drough = g.inp(n, "Detail Roughness", "VALUE");
  std::string phase = g.inp(n, "Phase Offset", "VALUE");
  // The vector is multiplied by Scale before the call, and Fac and the grey Color share the one
  // stored result.
  std::string f = g.var("float", "L.tex_wave(" + std::to_string(type) + ", " + std::to_string(bands) + ", " +
                                     std::to_string(rings) + ", " + std::to_string(profile) + ", " + v + " * " + scale +
                                     ", " + dist + ", " + detail + ", " + dscale + ", " + drough + ", " + phase + ")");
  g.set(n, "Fac", f, "VALUE", false);
  g.set(n, "Color", "float3(" + f + ", " + f + ", " + f + ")", "RGBA", false);
}

}  // namespace corvane_shader
