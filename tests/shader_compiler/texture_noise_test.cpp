/*
 * Tests Noise and White Noise texture translation through tx::run: the statement lines each node
 * emits, the library functions it asks for in `need`, and the expression its Color output maps to.
 * The cases vary dimension, noise type and which outputs links read, so each argument of the
 * library call can be traced to a socket, a default or a flag. Unknown dimensions must throw
 * KeyError, a tree without Lacunarity must fall back to 2.0, and a whole program must pass HLSL
 * validation.
 */
#include "shader_test.hpp"

#include "shader_compiler/errors.hpp"
#include "texture_fixtures.hpp"

namespace {

// Detail 20 and Roughness -1 lie outside their ranges, which exercises the clamp to [0,15] and the
// max with 0; Vector is the Value node's 0.25, broadcast to the coordinate.
Json noise_in() {
  return {{"Vector", fx::linked("VECTOR", "Val", "Value")}, {"W", fx::sock("VALUE", 0.5)},
          {"Scale", fx::sock("VALUE", 5)},                  {"Detail", fx::sock("VALUE", 20)},
          {"Roughness", fx::sock("VALUE", -1)},             {"Lacunarity", fx::sock("VALUE", 2)},
          {"Offset", fx::sock("VALUE", 0.25)},              {"Gain", fx::sock("VALUE", 3)},
          {"Distortion", fx::sock("VALUE", 0)}};
}

TEST(TexNoise, DefaultIs3dFbmNormalisedAndGreyWhenColourUnread) {
  auto r = tx::run(tx::tree(fx::node("N", "ShaderNodeTexNoise", noise_in()), "Fac"), "Fac");
  // The last two literals follow normalize and whether Color is read: here 1.0 and 0.0, and the
  // call still passes c5 even though nothing reads the colour.
  EXPECT_THAT(r.lines, ElementsAre("  float v1 = 5.0;", "  float3 v2 = (((float3)(0.25)) * v1);",
                                   "  float v3 = clamp(20.0, 0.0, 15.0);", "  float v4 = max(-1.0, 0.0);",
                                   "  float3 c5;",
                                   "  float v6 = L.noise_texture3_FBM(v2, v3, v4, 2.0, 0.25, 3.0, 0.0, 1.0, 0.0, c5);"));
  EXPECT_EQ(r.need, (std::set<std::string>{"noise_texture3_FBM"}));
  EXPECT_EQ(tx::expr(r, "N", "Color"), "c5");
}

TEST(TexNoise, DimensionTypeAndColourVariants) {
  struct Case {
    Json props;
    bool drop_offset_gain;
    std::vector<std::string> reads;  // outputs read by links
    std::string coord, call;
  };
  // Without Offset and Gain, the call receives 0.0 and 1.0 in their place; a 1D coordinate is W ×
  // scale, a 2D coordinate takes .xy of the vector, and a 4D coordinate appends W.
  for (const Case& c : std::initializer_list<Case>{
           {{{"noise_dimensions", "1D"}, {"normalize", false}}, false, {"Color"},
            "  float v2 = (0.5 * v1);", "L.noise_texture1_FBM(v2, v3, v4, 2.0, 0.25, 3.0, 0.0, 0.0, 1.0, c5)"},
           {{{"noise_dimensions", "4D"}, {"noise_type", "RIDGED_MULTIFRACTAL"}}, true, {"Fac", "Color"},
            "  float4 v2 = (float4(((float3)(0.25)), 0.5) * v1);",
            "L.noise_texture4_RIDGED_MULTIFRACTAL(v2, v3, v4, 2.0, 0.0, 1.0, 0.0, 1.0, 1.0, c5)"},
           {{{"noise_dimensions", "2D"}}, false, {},
            "  float2 v2 = ((((float3)(0.25))).xy * v1);",
            "L.noise_texture2_FBM(v2, v3, v4, 2.0, 0.25, 3.0, 0.0, 1.0, 0.0, c5)"},
       }) {
    Json in = noise_in();
    if (c.drop_offset_gain) in.erase("Offset"), in.erase("Gain");
    auto r = tx::run(tx::tree(fx::node("N", "ShaderNodeTexNoise", in, c.props), "Fac", c.reads), "Fac");
    // Every variant emits six lines, so the coordinate is always at index 1 and the call at index
    // 5.
    ASSERT_EQ(r.lines.size(), 6u) << c.props;
    EXPECT_EQ(r.lines[1], c.coord) << c.props;
    EXPECT_EQ(r.lines[5], "  float v6 = " + c.call + ";") << c.props;
  }
  EXPECT_THROW(tx::run(tx::tree(fx::node("N", "ShaderNodeTexNoise", noise_in(), {{"noise_dimensions", "5D"}}), "Fac"),
                       "Fac"),
               KeyError);
  Json in = noise_in();
  in.erase("Lacunarity");  // trees from Blender before 4.0: fixed at 2.0
  auto old = tx::run(tx::tree(fx::node("N", "ShaderNodeTexNoise", in), "Fac"), "Fac");
  EXPECT_NE(old.lines.back().find("L.noise_texture3_FBM(v2, v3, v4, 2.0, "), std::string::npos) << old.lines.back();
}

TEST(TexWhiteNoise, CoordinateAndHashNamesByDimension) {
  Json in = {{"Vector", fx::linked("VECTOR", "Val", "Value")}, {"W", fx::sock("VALUE", 0.5)}};
  // The hash names follow the coordinate's type; both the float and float3 hashes are requested
  // even though only Value is read, and Color maps to an inline call, not a variable.
  for (auto [dims, decl, T] : std::initializer_list<std::tuple<const char*, const char*, const char*>>{
           {"1D", "  float v1 = 0.5;", "float"},
           {"2D", "  float2 v1 = (((float3)(0.25))).xy;", "float2"},
           {"3D", "  float3 v1 = ((float3)(0.25));", "float3"},
           {"4D", "  float4 v1 = float4(((float3)(0.25)), 0.5);", "float4"}}) {
    auto r = tx::run(tx::tree(fx::node("H", "ShaderNodeTexWhiteNoise", in, {{"noise_dimensions", dims}}), "Value"),
                     "Value");
    std::string t = T;
    EXPECT_THAT(r.lines, ElementsAre(decl, "  float v2 = L.hash_" + t + "_to_float(v1);")) << dims;
    EXPECT_EQ(r.need, (std::set<std::string>{"hash_" + t + "_to_float", "hash_" + t + "_to_float3"})) << dims;
    EXPECT_EQ(tx::expr(r, "H", "Color"), "L.hash_" + t + "_to_float3(v1)") << dims;
  }
}

TEST(TexNoise, ProgramsCompile) {
  Json ir = tx::tree(fx::node("N", "ShaderNodeTexNoise", noise_in(), {{"noise_dimensions", "4D"}}), "Color");
  ir["nodes"].push_back(fx::node("H", "ShaderNodeTexWhiteNoise", {}, {{"noise_dimensions", "2D"}}));
  // Index 1 is the noise node, because tx::tree puts Val first; linking its Distortion to white
  // noise checks that the two translators combine into valid HLSL.
  ir["nodes"][1]["in"]["Distortion"] = fx::linked("VALUE", "H", "Value");
  EXPECT_EQ(tx::glsl_ok(ir), "");
}

}  // namespace
