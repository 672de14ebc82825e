// Compiled programs run on the CPU through their named inputs: the text itself is checked, not a
// C++ copy of it.
#include "shader_test.hpp"

#include "shader_compiler/registry.hpp"

// The Vulkan loader and Mesa's CPU driver keep allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvulkan.so\nleak:libvulkan_lvp.so\nleak:libLLVM\nleak:libgallium\nleak:libVkLayer_MESA_device_select.so\n";
}

namespace {

const hlsl_harness::Values IDENTITY_FRAME = {
    {"oax", floats({1, 0, 0})}, {"oay", floats({0, 1, 0})}, {"oaz", floats({0, 0, 1})},
    {"vnorm", floats({0, 0, 1})}, {"ttan", floats({1, 0, 0})}, {"tbit", floats({0, 1, 0})}};

TEST(Numeric, ValueProgramEmitsItsParameterAndFlipsTheNormal) {
  Json res = compile(fx::value_tree(0.5));
  auto out = hlsl_harness::run(hlsl_harness::compiled_kernel(res),
                               {{"P_Value__value", floats({0.25f, 2.0f})},
                                {"cnorm", floats({0, 0.6f, 0.8f, 0, 0.6f, 0.8f})},
                                {"tsign", floats({1.0f, -1.0f})}});
  EXPECT_THAT(out.floats("return"), Pointwise(FloatNear(1e-6), std::vector<float>{0, 0, 0, 0, 0, 0}));
  EXPECT_THAT(out.floats("OutEmissive"), Pointwise(FloatNear(1e-6), std::vector<float>{0.25, 0.25, 0.25, 2, 2, 2}));
  EXPECT_THAT(out.floats("OutSpecular"), Pointwise(FloatNear(1e-6), std::vector<float>{0, 0}));
  EXPECT_THAT(out.floats("OutRoughness"), Pointwise(FloatNear(1e-6), std::vector<float>{0.5, 0.5}));
  // The normal read in Unreal's axes comes back in Unreal's axes, turned to the viewer on back faces.
  EXPECT_THAT(out.floats("OutNormal"),
              Pointwise(FloatNear(1e-6), std::vector<float>{0, 0.6f, 0.8f, 0, -0.6f, -0.8f}));
}

TEST(Numeric, DisplacementProgramEncodesTheHeightAlongTheNormal) {
  // A Value node straight into the displacement: 0.3 m along every axis, 30 cm along the normal.
  Json ir = fx::tree(Json::array({fx::node("V", "ShaderNodeValue", {}, {{"value", 0.3}})}),
                     {{"displacement", Json::array({"V", "Value"})}});
  Json rec = _displacement(ir, true);
  hlsl_harness::Values in = IDENTITY_FRAME;
  in["P_V__value"] = floats({0.3f, -0.2f});
  auto out = hlsl_harness::run(hlsl_harness::compiled_kernel(rec), in);
  EXPECT_THAT(out.floats("return"), Pointwise(FloatNear(1e-5), std::vector<float>{0.8f, 0.3f}));
  // An object scaled by 2 along its local z: the height is measured in object space.
  in["oaz"] = floats({0, 0, 2});
  in["P_V__value"] = floats({0.3f});
  out = hlsl_harness::run(hlsl_harness::compiled_kernel(rec), in);
  EXPECT_THAT(out.floats("return"), Pointwise(FloatNear(1e-5), std::vector<float>{0.65f}));
}

TEST(Numeric, AssembledSelectorPicksTheBody) {
  Json rgb = fx::tree(Json::array({fx::node("RGB", "ShaderNodeRGB", {}, {{"color", {0.2, 0.4, 0.6, 1.0}}})}),
                      {{"surface", Json::array({"RGB", "Color"})}});
  Json a = parts(fx::value_tree(0.25));
  Json b = parts(rgb);
  std::string code = assemble({{a["body"].get<std::vector<std::string>>(), a["ret"]},
                               {b["body"].get<std::vector<std::string>>(), b["ret"]}},
                              {}, {}, std::string("sel"));
  Json program = {{"code", code}, {"inputs", Json::array({{{"name", "sel"}, {"kind", "scalar"}, {"default", 0.0}}})}};
  auto out = hlsl_harness::run(hlsl_harness::compiled_kernel(program), {{"sel", floats({0.0f, 1.0f, 1.49f, 2.0f})}});
  EXPECT_THAT(out.floats("return"), Pointwise(FloatNear(1e-6), std::vector<float>{0.25f, 0.25f, 0.25f, 0.2f, 0.4f, 0.6f,
                                                                                  0.2f, 0.4f, 0.6f, 0, 0, 0}));
}

// Two Value nodes whose names differ only in punctuation feed one subtraction: each keeps a
// parameter of its own, with its own value, so the program computes 0.25 - 0.75 rather than 0.
TEST(Numeric, ClashingNodeNamesKeepTheirOwnParameters) {
  Json ir = fx::tree(Json::array({fx::node("A.1", "ShaderNodeValue", {}, {{"value", 0.25}}),
                                  fx::node("A_1", "ShaderNodeValue", {}, {{"value", 0.75}}),
                                  fx::node("M", "ShaderNodeMath",
                                           {{"Value", fx::linked("VALUE", "A.1", "Value")},
                                            {"Value_001", fx::linked("VALUE", "A_1", "Value")}},
                                           {{"operation", "SUBTRACT"}})}),
                     {{"surface", Json::array({"M", "Value"})}});
  Json res = compile(ir, "emission");
  ASSERT_TRUE(res["params"].contains("P_A_1__value") && res["params"].contains("P_A_1_2__value")) << res["params"];
  hlsl_harness::Values in;
  for (const auto& [name, p] : res["params"].items()) in[name] = floats({p[1].get<float>()});
  auto out = hlsl_harness::run(hlsl_harness::compiled_kernel(res), in);
  EXPECT_THAT(out.floats("return"), Pointwise(FloatNear(1e-6), std::vector<float>{-0.5f, -0.5f, -0.5f}));
}

}  // namespace
