// Texture programs run on the CPU: the wiring around the library calls gives the right numbers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "shader_compiler/compile.hpp"
#include "tests/hlsl_harness/harness.hpp"

using namespace corvane_shader;
using fx::Json;
using hlsl_harness::floats;
using testing::FloatNear;
using testing::Pointwise;

namespace {

TEST(TexNumeric, GradientIsClampedAndGrey) {
  Json ir = fx::tree(Json::array({fx::node("RGB", "ShaderNodeRGB"),
                                  fx::node("G", "ShaderNodeTexGradient", {{"Vector", fx::linked("RGBA", "RGB", "Color")}})}),
                     {{"surface", Json::array({"G", "Color"})}});
  Json res = compile(ir, "emission", true);
  auto out = hlsl_harness::run(hlsl_harness::compiled_kernel(res),
                               {{"P_RGB__color", floats({0.3f, 0, 0, 1, 1.7f, 0, 0, 1, -0.5f, 0, 0, 1})}});
  EXPECT_THAT(out.floats("return"),
              Pointwise(FloatNear(1e-6), std::vector<float>{0.3f, 0.3f, 0.3f, 1, 1, 1, 0, 0, 0}));
}

}  // namespace
