/*
 * Converts an expression between socket types. Equal HLSL types pass through unchanged, and
 * closures cannot convert to or from any other type. A float becomes a float3 by cast, an RGBA
 * becomes its luminance by the LUMA weights, and any other float3 becomes the average of its
 * components.
 */
#include "shader_compiler/gen.hpp"
#include "shader_compiler/types.hpp"

namespace corvane_shader {

std::string Gen::convert(std::string_view expr, std::string_view src, std::string_view dst) const {
  auto a = hl_or_float(src), b = hl_or_float(dst);
  std::string e(expr);
  if (a == b) return e;
  if (b == "closure") throw Unsupported("a " + std::string(src) + " value plugged into a shader socket");
  if (a == "closure") throw Unsupported("a shader plugged into a " + std::string(dst) + " socket");
  if (a == "float") return "((float3)(" + e + "))";
  if (src == "RGBA")
    return "dot(" + e + ", float3(" + repr_double(LUMA[0]) + ", " + repr_double(LUMA[1]) + ", " +
           repr_double(LUMA[2]) + "))";
  return "((" + e + ").x + (" + e + ").y + (" + e + ").z) * (1.0 / 3.0)";
}

}  // namespace corvane_shader
