// Compiled node-tree programs evaluated through their named inputs and outputs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/hlsl_harness/harness.hpp"

using namespace hlsl_harness;
using corvane::Json;
using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::HasSubstr;
using ::testing::Pointwise;

namespace {

// The layout of a surface program: header, struct block, library struct, its instance, the body, one
// assignment per output, the return line. The closure helper is a small stand-in for the real one.
const char* const kSurfaceCode =
    "// Corvane - generated from Blender's node tree. Edit the material in Blender, not here.\n"
    "struct KVXClosure {\n"
    "  float3 base; float metallic; float roughness; float specular; float3 normal; float3 emission;\n"
    "  float alpha; float coat; float coat_roughness; float has_normal;\n"
    "};\n"
    "struct KVX {\n"
    "\n"
    "\n"
    "  KVXClosure closure_emission(float3 c) {\n"
    "    KVXClosure s;\n"
    "    s.base = c; s.metallic = 0.0; s.roughness = 0.5; s.specular = 0.5; s.normal = float3(0.0, 0.0, 1.0);\n"
    "    s.emission = c; s.alpha = 1.0; s.coat = 0.0; s.coat_roughness = 0.0; s.has_normal = 0.0;\n"
    "    return s;\n"
    "  }\n"
    "};\n"
    "KVX L;\n"
    "  KVXClosure surf1 = L.closure_emission(((float3)(P_Value__value)));\n"
    "  float3 v2 = (normalize(float3(cnorm.x, -cnorm.y, cnorm.z)) * ((tsign < 0.0) ? -1.0 : 1.0));\n"
    "  OutMetallic = surf1.metallic;\n"
    "  OutRoughness = surf1.roughness;\n"
    "  OutSpecular = surf1.specular;\n"
    "  OutEmissive = surf1.emission;\n"
    "  OutNormal = ((surf1.has_normal > 0.0) ? float3(surf1.normal.x, -surf1.normal.y, surf1.normal.z) : "
    "float3(v2.x, -v2.y, v2.z));\n"
    "  return surf1.base;";

Json surface_program() {
  Json outputs = Json::array();
  for (auto [name, type, prop] : {std::tuple{"OutMetallic", "float", "metallic"},
                                  {"OutRoughness", "float", "roughness"},
                                  {"OutSpecular", "float", "specular"},
                                  {"OutEmissive", "float3", "emissive"},
                                  {"OutNormal", "float3", "normal"}})
    outputs.push_back({{"name", name}, {"type", type}, {"property", prop}, {"expr", "..."}});
  return {
      {"code", kSurfaceCode},
      {"inputs",
       {{{"name", "P_Value__value"}, {"kind", "scalar"}, {"default", 0.5}},
        {{"name", "cnorm"}, {"kind", "cycles_normal"}},
        {{"name", "tsign"}, {"kind", "two_sided_sign"}}}},
      {"outputs", outputs},
      {"material", {{"shading", "default_lit"}, {"blend", "opaque"}, {"two_sided", true}, {"tangent_space_normal", false}}},
      {"warnings", Json::array()},
      {"params", {{"P_Value__value", {"scalar", 0.5}}}},
      {"displacement", nullptr},
  };
}

TEST(CompiledProgram, NamedInputsBecomeBuffersAndOutputsComeBack) {
  Kernel k = compiled_kernel(surface_program());
  ASSERT_EQ(k.inputs.size(), 3u);
  EXPECT_EQ(k.inputs[1].type, Type("float3"));
  EXPECT_EQ(k.inputs[2].type, Type("float"));
  EXPECT_EQ(k.result, Type("float3"));
  EXPECT_EQ(k.outputs.size(), 5u);
  EXPECT_EQ(k.body.rfind("KVX L;\n", 0), 0u);  // the instance line and everything after it stay the body

  // Front face and back face of the same normal (Unreal axes in, Blender's Y flip applied twice).
  const Values geometry = {{"cnorm", floats({0, 3, 4, 0, 3, 4})}, {"tsign", floats({1, -1})}};
  Outputs out = run(k, geometry);
  ASSERT_EQ(out.count, 2u);
  EXPECT_THAT(out.floats("return"), ElementsAre(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f));  // the parameter's default
  EXPECT_THAT(out.floats("OutNormal"), Pointwise(FloatNear(1e-6f), {0.0f, 0.6f, 0.8f, 0.0f, -0.6f, -0.8f}));
  EXPECT_THAT(out.floats("OutRoughness"), ElementsAre(0.5f, 0.5f));
  EXPECT_THAT(out.floats("OutEmissive"), ElementsAre(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f));

  // A parameter can be varied per point like any other input.
  Values varied = geometry;
  varied["P_Value__value"] = floats({0.25f, 2.0f});
  EXPECT_THAT(run(k, varied).floats("return"), ElementsAre(0.25f, 0.25f, 0.25f, 2.0f, 2.0f, 2.0f));

  // Geometry has no default: leaving it out is an error naming it.
  try {
    run(k, {{"tsign", floats({1})}});
    ADD_FAILURE() << "no error";
  } catch (const corvane::Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("cnorm"));
  }
}

TEST(CompiledProgram, DisplacementProgramReturnsAFloatAndVectorParametersAreFloat4) {
  Json disp = {
      {"code", "  float h = dot(P_Col__color.xyz, float3(1.0, 1.0, 1.0)) * P_H__height;\n  return 0.5 + h / 10.0;"},
      {"inputs",
       {{{"name", "P_Col__color"}, {"kind", "vector"}, {"default", {0.1, 0.2, 0.3, 1.0}}},
        {{"name", "P_H__height"}, {"kind", "scalar"}, {"default", 2.0}}}},
      {"magnitude", 10.0},
  };
  Kernel k = compiled_kernel(disp);
  EXPECT_TRUE(k.globals.empty());  // no library instance: the whole code is the body
  EXPECT_EQ(k.result, Type("float"));
  EXPECT_TRUE(k.outputs.empty());
  Outputs out = run(k, {{"P_H__height", floats({0, 1, 2})}});
  EXPECT_THAT(out.floats("return"), Pointwise(FloatNear(1e-6f), {0.5f, 0.56f, 0.62f}));
}

TEST(CompiledProgram, InputKindsMapToTheValuesTheMaterialSupplies) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"kind", "texcoord"}, {"index", 1}}, "float2"},
      {{{"kind", "world_position"}}, "float3"},
      {{{"kind", "pixel_depth"}}, "float"},
      {{{"kind", "view_axis"}, {"axis", "x"}}, "float3"},
      {{{"kind", "vector"}, {"default", {0, 0, 0, 1}}}, "float4"},
      {{{"kind", "ddx"}, {"of", {{"kind", "texcoord"}, {"index", 0}}}}, "float2"},
      {{{"kind", "ddy"}, {"of", {{"kind", "vertex_color"}}}}, "float4"},
      {{{"kind", "temporal_index"}}, "float"},
      {{{"kind", "view_size"}}, "float2"},
      {{{"kind", "texture"}, {"image", "im"}, {"srgb", false}, {"float", false}}, "Texture2D"},
  };
  for (const auto& [spec, type] : cases) EXPECT_EQ(input_type(spec).hlsl(), type) << spec.dump();
  try {
    input_type({{"kind", "no_such_kind"}});
    ADD_FAILURE() << "unknown kind accepted";
  } catch (const corvane::Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("no_such_kind"));
  }
  EXPECT_THROW(compiled_kernel(Json{{"inputs", Json::array()}}), corvane::Error);  // no code
  EXPECT_THROW(compiled_kernel(Json{{"code", "return 1;"}, {"inputs", {{{"name", "x"}, {"kind", "scalar"}}}}}),
               corvane::Error);  // a parameter without its default
}

// An image texture read texel by texel through a library function, nearest texel, repeating.
TEST(CompiledProgram, TextureInputsTakeAnImage) {
  const std::string code =
      "// Corvane - generated from Blender's node tree. Edit the material in Blender, not here.\n"
      "struct KVX {\n"
      "  float4 texel_fetch(Texture2D tex, int2 p, int2 size, int ext) {\n"
      "    if (ext == 0) p = ((p % size) + size) % size;\n"
      "    return tex.Load(int3(p, 0));\n"
      "  }\n"
      "};\n"
      "KVX L;\n"
      "  float2 u1 = float2(uv0.x, 1.0 - uv0.y);\n"
      "  uint sz1_w, sz1_h; T_bricks.GetDimensions(sz1_w, sz1_h); float2 sz1 = float2(sz1_w, sz1_h);\n"
      "  float4 img1 = L.texel_fetch(T_bricks, int2(floor(u1 * sz1)), int2(sz1), 0);\n"
      "  return img1.rgb;";
  Json program = {{"code", code},
                  {"inputs",
                   {{{"name", "T_bricks"}, {"kind", "texture"}, {"image", "bricks"}, {"srgb", false}, {"float", false},
                     {"extension", "REPEAT"}, {"interpolation", "Closest"}},
                    {{"name", "uv0"}, {"kind", "texcoord"}, {"index", 0}}}},
                  {"outputs", Json::array()}};
  Kernel k = compiled_kernel(program);
  // 2 x 2 texels: row 0 red, green; row 1 blue, white.
  Column bricks = image(2, 2, {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1});
  // uv (engine convention) -> flipped v -> texel: (0.25, 0.75) -> row 0 col 0; (0.75, 0.25) -> row 1 col 1;
  // (1.25, 0.75) wraps to row 0 col 0 again.
  Outputs out = run(k, {{"T_bricks", bricks}, {"uv0", floats({0.25f, 0.75f, 0.75f, 0.25f, 1.25f, 0.75f, 0.75f, 0.75f})}});
  EXPECT_THAT(out.floats("return"), ElementsAre(1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0));
}

}  // namespace
