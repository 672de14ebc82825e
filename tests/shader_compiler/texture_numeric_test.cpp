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

// Radial Tiling with its Vector unlinked at (0, 0) samples the origin everywhere. Whether the
// vector is a material parameter read at run time (with either sign on its zeros) or a literal
// the shader compiler folds, the surface gets Blender 5.0's segment 0 and rotation pi / 5.
TEST(TexNumeric, RadialTilingAtTheOrigin) {
  const float pi = 3.14159265f;
  for (const char* out : {"Segment ID", "Segment Rotation"}) {
    Json ir = fx::tree(Json::array({fx::node("R", "ShaderNodeRadialTiling",
                                             {{"Vector", fx::sock("VECTOR", Json::array({0.0, 0.0}))},
                                              {"Sides", fx::sock("VALUE", 5.0)},
                                              {"Roundness", fx::sock("VALUE", 0.0)}})}),
                       {{"surface", Json::array({"R", out})}});
    const float want = std::string(out) == "Segment ID" ? 0.0f : pi / 5;
    for (bool params : {true, false}) {
      SCOPED_TRACE(std::string(out) + (params ? " as a parameter" : " as a literal"));
      Json res = compile(ir, "emission", params);
      hlsl_harness::Values in;
      if (params) {
        for (const auto& spec : res["inputs"])
          if (spec["kind"] == "vector")
            in[spec["name"].get<std::string>()] = floats({0.0f, 0.0f, 0.0f, 0.0f, -0.0f, -0.0f, 0.0f, 0.0f});
        ASSERT_EQ(in.size(), 1u) << res["code"];
      }
      auto got = hlsl_harness::run(hlsl_harness::compiled_kernel(res), in).floats("return");
      EXPECT_THAT(got, testing::Each(FloatNear(want, 1e-6))) << res["code"];
    }
  }
}

// A Brick texture with Squash 0 has bricks of zero width in its squashed rows: they show the
// mortar colour, as in Blender 5.0, and the other rows keep their bricks.
TEST(TexNumeric, BrickWithSquashZeroShowsMortar) {
  Json brick = fx::node("B", "ShaderNodeTexBrick",
                        {{"Vector", fx::linked("RGBA", "RGB", "Color")},
                         {"Scale", fx::sock("VALUE", 5.0)},
                         {"Mortar Size", fx::sock("VALUE", 0.02)},
                         {"Mortar Smooth", fx::sock("VALUE", 0.1)},
                         {"Bias", fx::sock("VALUE", 0.0)},
                         {"Brick Width", fx::sock("VALUE", 0.5)},
                         {"Row Height", fx::sock("VALUE", 0.25)},
                         {"Color1", fx::sock("RGBA", Json::array({0.8, 0.8, 0.8, 1.0}))},
                         {"Color2", fx::sock("RGBA", Json::array({0.2, 0.2, 0.2, 1.0}))},
                         {"Mortar", fx::sock("RGBA", Json::array({0.1, 0.6, 0.3, 1.0}))}},
                        {{"squash", 0.0}});
  Json ir = fx::tree(Json::array({fx::node("RGB", "ShaderNodeRGB"), brick}), {{"surface", Json::array({"B", "Color"})}});
  Json res = compile(ir, "emission", true);
  // Row 0 (squashed) right of, left of and at x = 0; then a point of row 1.
  auto got = hlsl_harness::run(hlsl_harness::compiled_kernel(res),
                               {{"P_RGB__color", floats({0.37f, 0.01f, 0, 1, -0.37f, 0.01f, 0, 1, 0, 0.01f, 0, 1,
                                                         0.37f, 0.06f, 0, 1})}})
                 .floats("return");
  ASSERT_EQ(got.size(), 12u);
  EXPECT_THAT(std::vector<float>(got.begin(), got.begin() + 9),
              Pointwise(FloatNear(1e-6), std::vector<float>{0.1f, 0.6f, 0.3f, 0.1f, 0.6f, 0.3f, 0.1f, 0.6f, 0.3f}));
  // Blender's brick colour there: Color1 moved toward Color2 by the brick's tint.
  EXPECT_THAT(std::vector<float>(got.begin() + 9, got.end()), testing::Each(FloatNear(0.42948443f, 1e-5)));
}

}  // namespace
