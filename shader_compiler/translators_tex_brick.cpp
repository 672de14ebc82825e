// Brick texture: the library numbers the bricks and measures the mortar; the two brick colours are
// blended by the returned tint and the mortar colour laid over the result here.
#include "shader_compiler/gen.hpp"
#include "shader_compiler/translators.hpp"

namespace corvane_shader {

void _tex_brick(Gen& g, const Json& n) {
  g.use("tex_brick");
  std::string v = g.vector_or(n, "Vector", "generated");
  std::string scale = g.inp(n, "Scale", "VALUE");
  std::string msize = g.inp(n, "Mortar Size", "VALUE");
  std::string msmooth = g.inp(n, "Mortar Smooth", "VALUE");
  std::string bias = g.inp(n, "Bias", "VALUE");
  std::string width = g.inp(n, "Brick Width", "VALUE");
  std::string height = g.inp(n, "Row Height", "VALUE");
  const Json& props = at(n, "props");
  std::string offset = _f(prop(props, "offset", Json(0.5)));
  std::string offset_freq = std::to_string(corvane::to_int(prop(props, "offset_frequency", Json(2))));
  std::string squash = _f(prop(props, "squash", Json(1.0)));
  std::string squash_freq = std::to_string(corvane::to_int(prop(props, "squash_frequency", Json(2))));
  std::string b = g.var("float2", "L.tex_brick(" + v + " * " + scale + ", " + msize + ", " + msmooth + ", " + bias +
                                      ", " + width + ", " + height + ", " + offset + ", " + offset_freq + ", " +
                                      squash + ", " + squash_freq + ")");
  // A copy, so the tint blend below can change it in place.
  std::string c = g.var("float3", g.inp(n, "Color1", "RGBA"));
  std::string c2 = g.inp(n, "Color2", "RGBA");
  g.emit("if (" + b + ".y != 1.0) " + c + " = (1.0 - " + b + ".x) * " + c + " + " + b + ".x * " + c2 + ";");
  std::string mortar = g.inp(n, "Mortar", "RGBA");
  g.set(n, "Color", c + " * (1.0 - " + b + ".y) + " + mortar + " * " + b + ".y", "RGBA");
  g.set(n, "Fac", b + ".y", "VALUE", false);
}

}  // namespace corvane_shader
