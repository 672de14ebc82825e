#pragma once
// The two bump helpers of the geometry family that the bump stage of the generator calls.
#include <string>

#include "shader_compiler/gen.hpp"

namespace corvane_shader {

struct BumpOffsets {
  std::string a;  // float3 variable: first tangent step of one pixel footprint
  std::string b;  // float3 variable: second tangent step
  BumpOffset dx;
  BumpOffset dy;
};

BumpOffsets _bump_offsets(Gen& g, const std::string& fw);
std::string _bump_normal(Gen& g, const std::string& N, const std::string& hc, const std::string& hx,
                         const std::string& hy, const std::string& scale, const std::string& strength,
                         const std::string& fw, const std::string& dpdx, const std::string& dpdy,
                         bool object_space = false);

}  // namespace corvane_shader
