// Texture programs run on the CPU: the wiring around the library calls gives the right numbers.
#include "shader_test.hpp"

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
