// Image and Environment Texture nodes: texture input names and records, alpha classes, and the
// generated lookup run on the CPU harness against small known images.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "blender_reference.hpp"

#include "fixtures.hpp"
#include "shader_compiler/compile.hpp"
#include "shader_compiler/gen.hpp"
#include "shader_compiler/translators_image.hpp"
#include "tests/hlsl_harness/harness.hpp"

namespace {

using fx::Json;
using corvane_shader::tex_input;
using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::Pointwise;

Json image_node(const std::string& id, const Json& props, const Json& in = Json::object()) {
  return fx::node(id, "ShaderNodeTexImage", in, props, {{"Color", "RGBA"}, {"Alpha", "VALUE"}});
}

// A tree whose surface reads `out` of the first node; `images` is the tree's image table.
Json image_tree(Json nodes, const std::string& out, const Json& images) {
  Json t = fx::tree(nodes, {{"surface", Json::array({nodes[0]["id"], out})}});
  if (!images.is_null()) t["images"] = images;
  return t;
}

TEST(TexInput, NamesSanitisePerCodePointAndHashTheWholeName) {
  EXPECT_EQ(tex_input("wood.png"), "T_wood_png_6b9d61");
  EXPECT_EQ(tex_input("\xc3\xa9.png"), "T___png_9d4bc6");  // one "_" for the two-byte e-acute
  // Names that sanitise alike, or agree in their first 32 characters, still differ by the hash.
  EXPECT_EQ(tex_input("a b"), "T_a_b_7dbde9");
  EXPECT_EQ(tex_input("a-b"), "T_a_b_34fafd");
  EXPECT_EQ(tex_input(std::string(40, 'x')), "T_" + std::string(32, 'x') + "_47372a");
  EXPECT_EQ(tex_input(std::string(40, 'x') + "y"), "T_" + std::string(32, 'x') + "_d459d3");
  // Hostile names never leave the identifier alphabet.
  for (const std::string& hostile : std::vector<std::string>{"a\";}\n*/{", std::string(5000, '}')}) {
    std::string t = tex_input(hostile);
    EXPECT_LE(t.size(), 41u);
    EXPECT_EQ(t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos);
  }
}

TEST(ImageSpec, OneInputPerImageFirstSettingsWinAndConflictsWarn) {
  Json images = {{"wood", {{"name", "wood"}, {"float", true}}}};
  Json same = image_tree({image_node("A", {{"image", "wood"}}), image_node("B", {{"image", "wood"}})}, "Color", images);
  same["nodes"][0]["in"]["Vector"] = fx::linked("VECTOR", "B", "Color");
  Json res = corvane_shader::compile(same, "emission", true);
  ASSERT_EQ(res["inputs"].size(), 2u);  // the texture and uv0
  const Json& tex = res["inputs"][0];
  EXPECT_EQ(tex.dump(), Json({{"name", "T_wood_e8002c"}, {"kind", "texture"}, {"image", "wood"}, {"srgb", false},
                              {"float", true}, {"extension", "REPEAT"}, {"interpolation", "Linear"}})
                            .dump());
  EXPECT_TRUE(res["warnings"].empty());

  Json clash = same;
  clash["nodes"][1]["props"]["extension"] = "CLIP";
  res = corvane_shader::compile(clash, "emission", true);
  EXPECT_EQ(res["inputs"][0]["extension"], "REPEAT");
  EXPECT_THAT(res["warnings"].get<std::vector<std::string>>(),
              ElementsAre("image wood is used with different extension / interpolation settings - Unreal uses the first"));
  // Every lookup uses the stored settings: no CLIP code (2) anywhere.
  EXPECT_EQ(res["code"].get<std::string>().find(", 2, "), std::string::npos);
}

TEST(ImageAlpha, ClassesByColourSpaceAlphaAndDepth) {
  struct Case {
    Json info;
    int assoc;
    bool unassociate;
  } cases[] = {
      {{{"colorspace", "Non-Color"}, {"alpha", "STRAIGHT"}}, 0, false},
      {{{"colorspace", "Raw"}, {"alpha", "PREMUL"}}, 0, false},
      {Json::object(), 1, true},
      {{{"alpha", "STRAIGHT"}, {"float", true}}, 2, true},
      {{{"alpha", "ODD"}}, 1, true},
      {{{"alpha", "PREMUL"}}, 0, true},
      {{{"alpha", "CHANNEL_PACKED"}}, 0, false},
      {{{"alpha", "NONE"}, {"float", true}}, 0, false},
  };
  for (const auto& c : cases) {
    auto a = corvane_shader::_image_alpha(c.info);
    EXPECT_EQ(a.assoc, c.assoc) << c.info.dump();
    EXPECT_EQ(a.unassociate, c.unassociate) << c.info.dump();
  }
}

TEST(TexImage, MissingOrUnknownImageIsMagentaWithNothingRegistered) {
  for (const Json& props : {Json::object(), Json{{"image", ""}}, Json{{"image", "gone"}}, Json{{"image", 7}}}) {
    Json ir = image_tree({image_node("I", props)}, "Color", {{"wood", Json::object()}});
    corvane_shader::Gen g(ir, "surface", true);
    g.node("I");
    EXPECT_EQ(g.vars.at("I", "Color").expr, "float3(1.0, 0.0, 1.0)");
    EXPECT_EQ(g.vars.at("I", "Alpha").expr, "1.0");
    EXPECT_TRUE(g.inputs.empty());
    EXPECT_TRUE(g.need.empty());
    EXPECT_TRUE(g.lines.empty());
    EXPECT_TRUE(g.warnings.empty());
  }
}

TEST(TexImage, UnknownColourSpaceWarnsOncePerLookupOnEightBitImages) {
  Json images = {{"im", {{"name", "Shown"}, {"colorspace", "ACEScg"}}}};
  Json ir = image_tree({image_node("I", {{"image", "im"}, {"projection", "BOX"}})}, "Color", images);
  Json res = corvane_shader::compile(ir, "emission", true);
  EXPECT_THAT(res["warnings"].get<std::vector<std::string>>(),
              ElementsAre("image Shown: colour space ACEScg is read as linear",
                          "image Shown: colour space ACEScg is read as linear",
                          "image Shown: colour space ACEScg is read as linear"));
  images["im"]["float"] = true;
  ir["images"] = images;
  EXPECT_TRUE(corvane_shader::compile(ir, "emission", true)["warnings"].empty());
}

// ---------------------------------------------------------------- on the CPU harness

// Evaluates output `out` of one image node (plus whatever reads `also`) at the given first-UV
// coordinates. The UV input is fed as the editor gives it, so (s, t) reaches the texture as s across
// and t down from row 0.
struct Sampler {
  explicit Sampler(Json p) : props(std::move(p)) {}
  Json props;
  Json info = {{"colorspace", "Non-Color"}};
  hlsl_harness::Column image;
  std::vector<std::string> also;
  hlsl_harness::Values extra;

  std::vector<float> at(const std::vector<float>& st, const std::string& out = "Color") const {
    Json p = props;
    p["image"] = "im";
    Json nodes = Json::array({image_node("I", p)});
    for (const auto& o : also) nodes.push_back(fx::node("S" + o, "TestSink", {{"In", fx::linked("VALUE", "I", o)}}));
    Json res = corvane_shader::compile(image_tree(nodes, out, {{"im", info}}), "emission", true);
    hlsl_harness::Values in = extra;
    in["uv0"] = hlsl_harness::floats(st);
    in[tex_input("im")] = image;
    std::vector<float> rgb = hlsl_harness::run(hlsl_harness::compiled_kernel(res), in).floats("return");
    std::vector<float> first;
    for (std::size_t i = 0; i < rgb.size(); i += 3) first.push_back(rgb[i]);
    return first;
  }
};

// A 4 x 1 image whose red channel is `r`, alpha 1.
hlsl_harness::Column row4(std::array<float, 4> r) {
  std::vector<float> px;
  for (float v : r) px.insert(px.end(), {v, 0.0f, 0.0f, 1.0f});
  return hlsl_harness::image(4, 1, px);
}

TEST(ImageLookup, ClosestAndLinearInsideAndOutsideByExtension) {
  // u = 1.0 (index 4), texel centres 0 and 3 just outside (u = -0.125, 1.125), and in between.
  const std::vector<float> closest_uv = {1.0f, 0.5f, -0.01f, 0.5f, 0.3f, 0.5f};
  const std::vector<float> linear_uv = {0.125f, 0.5f, 0.25f, 0.5f, 1.125f, 0.5f, -0.125f, 0.5f};
  struct Case {
    const char* ext;
    std::vector<float> closest, linear;
  } cases[] = {
      {"REPEAT", {0.1f, 0.4f, 0.2f}, {0.1f, 0.15f, 0.1f, 0.4f}},
      {"EXTEND", {0.4f, 0.1f, 0.2f}, {0.1f, 0.15f, 0.4f, 0.1f}},
      {"CLIP", {0.0f, 0.0f, 0.2f}, {0.1f, 0.15f, 0.0f, 0.0f}},
      {"MIRROR", {0.4f, 0.1f, 0.2f}, {0.1f, 0.15f, 0.4f, 0.1f}},
      {"ODD", {0.1f, 0.4f, 0.2f}, {0.1f, 0.15f, 0.1f, 0.4f}},  // unknown: as REPEAT
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    Sampler s(Json{{"extension", c.ext}, {"interpolation", "Closest"}});
    s.image = row4({0.1f, 0.2f, 0.3f, 0.4f});
    EXPECT_THAT(s.at(closest_uv), Pointwise(FloatNear(1e-6f), c.closest));
    s.props["interpolation"] = "Linear";
    EXPECT_THAT(s.at(linear_uv), Pointwise(FloatNear(1e-6f), c.linear));
  }
}

TEST(ImageLookup, CubicIsTheUniformBSpline) {
  for (const char* interp : {"Cubic", "Smart"}) {
    Sampler s(Json{{"extension", "EXTEND"}, {"interpolation", interp}});
    s.image = row4({0.0f, 1.0f, 0.0f, 0.0f});
    // Texel centres weigh (1/6, 4/6, 1/6); half-way between texels 1 and 2 the weights are
    // (1/48, 23/48, 23/48, 1/48).
    EXPECT_THAT(s.at({0.375f, 0.5f, 0.625f, 0.5f, 0.5f, 0.5f}),
                Pointwise(FloatNear(1e-6f), {4.0f / 6.0f, 1.0f / 6.0f, 23.0f / 48.0f}));
  }
}

TEST(ImageLookup, StraightAlphaIsPremultipliedInEightBitStepsAndUnassociatedWhenAlphaIsRead) {
  Sampler s(Json{{"interpolation", "Closest"}});
  s.info = {{"colorspace", "Linear Rec.709"}, {"alpha", "STRAIGHT"}};
  std::vector<float> px = {1.0f, 1.0f, 1.0f, 128 / 255.0f, 0.6f, 0.6f, 0.6f, 0.0f};
  s.image = hlsl_harness::image(2, 1, px);
  const std::vector<float> uv = {0.25f, 0.5f, 0.75f, 0.5f};
  EXPECT_THAT(s.at(uv), Pointwise(FloatNear(1e-7f), {128 / 255.0f, 0.0f}));
  s.also = {"Alpha"};
  EXPECT_THAT(s.at(uv), Pointwise(FloatNear(1e-7f), {1.0f, 0.0f}));
  EXPECT_THAT(s.at(uv, "Alpha"), Pointwise(FloatNear(1e-7f), {128 / 255.0f, 0.0f}));
  // A float image premultiplies in floating point.
  s.info["float"] = true;
  s.also = {};
  EXPECT_THAT(s.at(uv), Pointwise(FloatNear(1e-7f), {128 / 255.0f, 0.0f}));
}

TEST(ImageLookup, SrgbDecodeAndAlphaNone) {
  Sampler s(Json{{"interpolation", "Closest"}, {"extension", "CLIP"}});
  s.info = Json::object();  // no colour space: sRGB
  // 8-bit values (the premultiplying fetch rounds to them), decoded after the fetch.
  const float half = 128 / 255.0f, dark = 10 / 255.0f;
  s.image = row4({half, dark, 1.0f, 0.0f});
  EXPECT_THAT(s.at({0.125f, 0.5f, 0.375f, 0.5f, 0.625f, 0.5f}),
              Pointwise(FloatNear(1e-6f), {std::pow((half + 0.055f) / 1.055f, 2.4f), dark / 12.92f, 1.0f}));
  // Alpha "NONE": alpha forced to 1 even where CLIP fetched transparent black.
  s.info = {{"colorspace", "Non-Color"}, {"alpha", "NONE"}};
  EXPECT_THAT(s.at({1.5f, 0.5f}, "Alpha"), ElementsAre(1.0f));
}

TEST(ImageLookup, BoxProjectionBlendsFacesByTheObjectNormal) {
  // A 4 x 4 image whose red is the column and green the row (as 0.1 steps).
  std::vector<float> px;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) px.insert(px.end(), {0.1f * col, 0.1f * row, 0.0f, 1.0f});
  Sampler s(Json{{"interpolation", "Closest"}, {"projection", "BOX"}, {"projection_blend", 0.5}});
  s.image = hlsl_harness::image(4, 4, px);
  s.extra = {{"tsign", hlsl_harness::floats({1.0f})},
             {"oax", hlsl_harness::floats({1, 0, 0})},
             {"oay", hlsl_harness::floats({0, 1, 0})},
             {"oaz", hlsl_harness::floats({0, 0, 1})}};
  // uv0 = (0.3, 0.6) is c = (0.3, 0.4, 0) in Blender's convention. The z face (normal +Z) reads
  // (1 - c.y, c.x) = (0.6, 0.3): column 2, row floor(4 * 0.7) = 2; the x face (normal +X) reads
  // (c.y, c.z) = (0.4, 0): column 1, row 4 -> 0 (REPEAT).
  const std::vector<float> uv = {0.3f, 0.6f};
  s.extra["cnorm"] = hlsl_harness::floats({0, 0, 1});
  EXPECT_THAT(s.at(uv), Pointwise(FloatNear(1e-6f), {0.2f}));
  s.extra["cnorm"] = hlsl_harness::floats({1, 0, 0});
  EXPECT_THAT(s.at(uv), Pointwise(FloatNear(1e-6f), {0.1f}));
  s.extra["cnorm"] = hlsl_harness::floats({1, 0, 1});  // half-way: half of each face
  EXPECT_THAT(s.at(uv), Pointwise(FloatNear(1e-6f), {0.15f}));
}

TEST(TexEnvironment, DirectionOfThePositionPicksTheTexel) {
  std::vector<float> px;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) px.insert(px.end(), {0.1f * col + 0.01f * row, 0.0f, 0.0f, 1.0f});
  Json images = {{"sky", {{"colorspace", "Non-Color"}}}};
  for (const char* proj : {"EQUIRECTANGULAR", "MIRROR_BALL"}) {
    SCOPED_TRACE(proj);
    Json ir = image_tree({fx::node("E", "ShaderNodeTexEnvironment", {},
                                   {{"image", "sky"}, {"projection", proj}, {"interpolation", "Closest"}})},
                         "Color", images);
    Json res = corvane_shader::compile(ir, "emission", true);
    EXPECT_TRUE(res["warnings"].empty());
    // +X and +Y (Blender) at 1 m, and the world origin (the zero direction).
    hlsl_harness::Values in = {{"wpos", hlsl_harness::floats({100, 0, 0, 0, -100, 0, 0, 0, 0})},
                               {tex_input("sky"), hlsl_harness::image(4, 4, px)}};
    std::vector<float> rgb = hlsl_harness::run(hlsl_harness::compiled_kernel(res), in).floats("return");
    // Equirectangular: +X -> (0.5, 0.5), column 2, row 2; +Y -> (0.25, 0.5), column 1; the origin
    // -> (0, 0), column 0, row 4 -> 0. Mirror ball: +X -> (0.854, 0.5), column 3; +Y and the origin
    // -> (0.5, 0.5).
    std::vector<float> want = std::string(proj) == "EQUIRECTANGULAR" ? std::vector<float>{0.22f, 0.12f, 0.0f}
                                                                      : std::vector<float>{0.32f, 0.22f, 0.22f};
    EXPECT_THAT((std::vector<float>{rgb[0], rgb[3], rgb[6]}), Pointwise(FloatNear(1e-6f), want));
  }
}

// Blender's own values for its Image Texture setups. Their coordinate comes from a Texture
// Coordinate node through a Mapping node that reads (3 u - 1, 3 v - 1); here the image node reads
// that coordinate straight from the first UV input instead, so the check does not wait for those
// translators.
TEST(TexImage, AgreesWithBlenderOnItsReferenceSetups) {
  namespace fs = std::filesystem;
  const fs::path dir = ref::reference_dir();
  int checked = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().stem().string();
    if (name.rfind("image_", 0) != 0) continue;
    SCOPED_TRACE(name);
    Json setup = Json::parse(std::ifstream(e.path()));
    Json tree = setup["tree"];
    bool mapped = false;
    Json nodes = Json::array();
    for (Json n : tree["nodes"]) {
      if (n["type"] == "ShaderNodeTexCoord" || n["type"] == "ShaderNodeMapping") continue;
      if (n["type"] == "ShaderNodeTexImage") {
        mapped = n["in"].contains("Vector") && n["in"]["Vector"].contains("link");
        n["in"].erase("Vector");
      }
      nodes.push_back(n);
    }
    tree["nodes"] = nodes;
    Json res = corvane_shader::compile(tree, "emission", true);
    std::vector<float> uv;
    for (const Json& p : setup["points"]) {
      float u = p["uv"][0].get<float>(), v = p["uv"][1].get<float>();
      if (mapped) u = 3 * u - 1, v = 3 * v - 1;
      uv.push_back(u);
      uv.push_back(1.0f - v);
    }
    hlsl_harness::Values in = {{"uv0", hlsl_harness::floats(uv)}};
    for (const Json& spec : res["inputs"])
      if (spec["kind"] == "texture") in[spec["name"].get<std::string>()] = ref::texels_8x8();
    std::vector<float> got = hlsl_harness::run(hlsl_harness::compiled_kernel(res), in).floats("return");
    std::vector<float> want;
    for (const Json& p : setup["points"])
      for (const Json& c : p["value"]) want.push_back(c.get<float>());
    EXPECT_THAT(got, Pointwise(FloatNear(1e-5f), want));
    ++checked;
  }
  EXPECT_EQ(checked, 13);
}

}  // namespace
