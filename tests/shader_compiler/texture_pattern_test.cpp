// Brick, wave, Gabor and radial tiling translators.
#include "shader_test.hpp"

#include "shader_compiler/errors.hpp"
#include "texture_fixtures.hpp"

namespace {

// Inputs for a Brick node. Vector and Mortar are linked to the Val node's Value output, which
// shows up in the expected text as ((float3)(0.25)), so Vector times Scale 5 prints as
// ((float3)(0.25)) * 5.0.
Json brick_in() {
  return {{"Vector", fx::linked("VECTOR", "Val", "Value")},
          {"Scale", fx::sock("VALUE", 5)},
          {"Mortar Size", fx::sock("VALUE", 0.02)},
          {"Mortar Smooth", fx::sock("VALUE", 0.1)},
          {"Bias", fx::sock("VALUE", 0)},
          {"Brick Width", fx::sock("VALUE", 0.5)},
          {"Row Height", fx::sock("VALUE", 0.25)},
          {"Color1", fx::sock("RGBA", Json::array({1, 0, 0, 1}))},
          {"Color2", fx::sock("RGBA", Json::array({0, 1, 0, 1}))},
          {"Mortar", fx::linked("RGBA", "Val", "Value")}};
}

// Each case pins the last four tex_brick arguments to the props. With offset 1, offset_frequency
// 3.0, squash 0.5 and squash_frequency 0, the text is "1.0, 3, 0.5, 0": the frequencies print as
// integers and offset and squash print as floats. The defaults give "0.5, 2, 1.0, 2".
TEST(TexBrick, CallBlendAndMortar) {
  struct Case {
    Json props;
    std::string tail;
  };
  for (const Case& c : std::initializer_list<Case>{
           {Json::object(), "0.5, 2, 1.0, 2"},
           {{{"offset", 1}, {"offset_frequency", 3.0}, {"squash", 0.5}, {"squash_frequency", 0}}, "1.0, 3, 0.5, 0"}}) {
    // Only Fac read: the colour statements are emitted all the same.
    auto r = tx::run(tx::tree(fx::node("B", "ShaderNodeTexBrick", brick_in(), c.props), "Fac"), "Fac");
    // v1.x is the tint and v1.y is the mortar factor. v2 starts at Color1 and is blended toward
    // Color2 by v1.x unless v1.y is exactly 1.0.
    EXPECT_THAT(r.lines, ElementsAre("  float2 v1 = L.tex_brick(((float3)(0.25)) * 5.0, 0.02, 0.1, 0.0, 0.5, 0.25, " +
                                         c.tail + ");",
                                     "  float3 v2 = float3(1.0, 0.0, 0.0);",
                                     "  if (v1.y != 1.0) v2 = (1.0 - v1.x) * v2 + v1.x * float3(0.0, 1.0, 0.0);"))
        << c.props;
    // Fac is not a statement of its own but the mortar component of the call's result.
    EXPECT_EQ(tx::expr(r, "B", "Fac"), "v1.y");
  }
  // Reading Color adds a fourth statement after the same three.
  auto r = tx::run(tx::tree(fx::node("B", "ShaderNodeTexBrick", brick_in()), "Color"), "Color");
  ASSERT_EQ(r.lines.size(), 4u);
  // It mixes the tinted brick colour with the linked Mortar input by the mortar factor v1.y.
  EXPECT_EQ(r.lines[3], "  float3 v3 = v2 * (1.0 - v1.y) + ((float3)(0.25)) * v1.y;");
  Json in = brick_in();
  in.erase("Mortar");
  // A Brick node without a Mortar socket is rejected with Unsupported rather than given a default.
  EXPECT_THROW(tx::run(tx::tree(fx::node("B", "ShaderNodeTexBrick", in), "Fac"), "Fac"), Unsupported);
  // A non-numeric offset_frequency ("two") fails with corvane::Error.
  EXPECT_THROW(tx::run(tx::tree(fx::node("B", "ShaderNodeTexBrick", brick_in(), {{"offset_frequency", "two"}}), "Fac"),
                       "Fac"),
               corvane::Error);
}

// Detail 40 is passed through as 40.0 in the expected call, with no clamp.
Json wave_in() {
  return {{"Vector", fx::linked("VECTOR", "Val", "Value")}, {"Scale", fx::sock("VALUE", 5)},
          {"Distortion", fx::sock("VALUE", 1)},             {"Detail", fx::sock("VALUE", 40)},
          {"Detail Scale", fx::sock("VALUE", 2)},           {"Detail Roughness", fx::sock("VALUE", 0.5)},
          {"Phase Offset", fx::sock("VALUE", 0)}};
}

TEST(TexWave, CodesFromProperties) {
  // The four codes are, in order, wave type, bands direction, rings direction and profile. RINGS
  // gives type 1, and so does the unknown "anything", while only the default gives 0. SPHERICAL is
  // rings direction 3, DIAGONAL is bands direction 3, TRI is profile 2 and SAW is profile 1. Both
  // directions are emitted whatever the wave type.
  for (auto [props, codes] : std::initializer_list<std::pair<Json, const char*>>{
           {Json::object(), "0, 0, 0, 0"},
           {{{"wave_type", "RINGS"}, {"rings_direction", "SPHERICAL"}, {"wave_profile", "TRI"}}, "1, 0, 3, 2"},
           {{{"wave_type", "anything"}, {"bands_direction", "DIAGONAL"}, {"wave_profile", "SAW"}}, "1, 3, 0, 1"}}) {
    auto r = tx::run(tx::tree(fx::node("W", "ShaderNodeTexWave", wave_in(), props), "Color"), "Color");
    EXPECT_THAT(r.lines, ElementsAre(std::string("  float v1 = L.tex_wave(") + codes +
                                     ", ((float3)(0.25)) * 5.0, 1.0, 40.0, 2.0, 0.5, 0.0);"))
        << props;
    // The Color output repeats the scalar result in all three channels.
    EXPECT_EQ(tx::expr(r, "W", "Color"), "float3(v1, v1, v1)");
  }
  // A bands wave still looks its rings direction up.
  EXPECT_THROW(tx::run(tx::tree(fx::node("W", "ShaderNodeTexWave", wave_in(), {{"rings_direction", "W"}}), "Fac"), "Fac"),
               KeyError);
}

// The Vector socket holds the literal (1, 1, 1), yet the call takes the Generated coordinate, so
// an unlinked Vector is not read as a literal here.
TEST(TexGabor, DimensionAndOrientationDefaults) {
  Json in = {{"Vector", fx::sock("VECTOR", Json::array({1, 1, 1}))},
             {"Scale", fx::sock("VALUE", 5)},
             {"Frequency", fx::sock("VALUE", 2)},
             {"Anisotropy", fx::sock("VALUE", 1)},
             {"Orientation 3D", fx::sock("VECTOR", Json::array({0, 0, 1}))}};
  auto r = tx::run(tx::tree(fx::node("G", "ShaderNodeTexGabor", in), "Value"), "Value");
  // With no gabor_type the dimension argument is 2, and the given Orientation 3D is passed through
  // unchanged.
  EXPECT_THAT(r.lines, ElementsAre("  float3 v1 = L.tex_gabor(" + tx::generated() +
                                   ", 5.0, 2.0, 1.0, 0.785398163, float3(0.0, 0.0, 1.0), 2);"));
  // Intensity is the third component of the float3 result.
  EXPECT_EQ(tx::expr(r, "G", "Intensity"), "v1.z");
  in.erase("Orientation 3D");
  // With Orientation 3D removed and gabor_type 3D, the expected call uses the fixed default
  // float3(1.41421356, 1.41421356, 0.0) and dimension 3.
  r = tx::run(tx::tree(fx::node("G", "ShaderNodeTexGabor", in, {{"gabor_type", "3D"}}), "Phase"), "Phase");
  EXPECT_THAT(r.lines, ElementsAre("  float3 v1 = L.tex_gabor(" + tx::generated() +
                                   ", 5.0, 2.0, 1.0, 0.785398163, float3(1.41421356, 1.41421356, 0.0), 3);"));
  in.erase("Anisotropy");
  // Anisotropy has no fallback: its absence raises Unsupported.
  EXPECT_THROW(tx::run(tx::tree(fx::node("G", "ShaderNodeTexGabor", in), "Value"), "Value"), Unsupported);
}

// Unlike Gabor, the literal Vector is emitted as is. Sides 1 goes through max(1.0, 2.0) and
// Roundness 2 through clamp(2.0, 0.0, 1.0), so the sides never drop below 2 and the roundness
// stays in [0, 1].
TEST(TexRadialTiling, SegmentIdOnlyWhenRead) {
  Json in = {{"Vector", fx::sock("VECTOR", Json::array({0.5, 0.25, 0}))},
             {"Sides", fx::sock("VALUE", 1)},
             {"Roundness", fx::sock("VALUE", 2)}};
  const std::vector<std::string> head = {"  float3 v1 = float3(0.5, 0.25, 0.0);", "  float v2 = max(1.0, 2.0);",
                                         "  float v3 = clamp(2.0, 0.0, 1.0);"};
  auto r = tx::run(tx::tree(fx::node("R", "ShaderNodeRadialTiling", in), "Segment Width"), "Segment Width");
  // The third flag of calculate_out_variables follows the normalize property: false here and true
  // below.
  EXPECT_THAT(r.lines, ElementsAre(head[0], head[1], head[2],
                                   "  float4 v4 = L.calculate_out_variables(true, true, false, v2, v3, v1.xy);",
                                   "  float v5 = v4.z;"));
  // With only Segment Width read, no Segment ID variable is created.
  EXPECT_EQ(r.vars.count({"R", "Segment ID"}), 0u);
  // Segment Coordinates swaps the first two components of the packed result and adds a zero z.
  EXPECT_EQ(tx::expr(r, "R", "Segment Coordinates"), "float3(v4.y, v4.x, 0.0)");
  r = tx::run(tx::tree(fx::node("R", "ShaderNodeRadialTiling", in, {{"normalize", true}}), "Segment ID"), "Segment ID");
  ASSERT_EQ(r.lines.size(), 5u);
  EXPECT_EQ(r.lines[3], "  float4 v4 = L.calculate_out_variables(true, true, true, v2, v3, v1.xy);");
  // Reading Segment ID adds a separate calculate_out_segment_id call on the clamped sides and the
  // vector's xy.
  EXPECT_EQ(r.lines[4], "  float v5 = L.calculate_out_segment_id(v2, v1.xy);");
  in.erase("Vector");
  EXPECT_THROW(tx::run(tx::tree(fx::node("R", "ShaderNodeRadialTiling", in), "Segment Width"), "Segment Width"),
               Unsupported);
}

// Feeds brick inputs from wave, Gabor and radial tiling outputs, including a VECTOR output into
// the RGBA Color2 socket, so the cross-type wiring must also compile. An empty string from glsl_ok
// means no compile error.
TEST(TexPatterns, ProgramsCompile) {
  Json ir = tx::tree(fx::node("B", "ShaderNodeTexBrick", brick_in()), "Color");
  // The brick node sits at index 1 of the tree's nodes.
  ir["nodes"][1]["in"]["Bias"] = fx::linked("VALUE", "W", "Fac");
  ir["nodes"][1]["in"]["Scale"] = fx::linked("VALUE", "G", "Value");
  ir["nodes"][1]["in"]["Color2"] = fx::linked("VECTOR", "R", "Segment Coordinates");
  ir["nodes"][1]["in"]["Row Height"] = fx::linked("VALUE", "R", "Segment ID");
  ir["nodes"].push_back(fx::node("W", "ShaderNodeTexWave", wave_in(), {{"wave_type", "RINGS"}}));
  ir["nodes"].push_back(fx::node("G", "ShaderNodeTexGabor",
                                 {{"Scale", fx::sock("VALUE", 5)},
                                  {"Frequency", fx::sock("VALUE", 2)},
                                  {"Anisotropy", fx::sock("VALUE", 1)}},
                                 {{"gabor_type", "3D"}}));
  ir["nodes"].push_back(fx::node("R", "ShaderNodeRadialTiling",
                                 {{"Vector", fx::sock("VECTOR", Json::array({0.5, 0.25, 0}))},
                                  {"Sides", fx::sock("VALUE", 5)},
                                  {"Roundness", fx::sock("VALUE", 0.5)}}));
  EXPECT_EQ(tx::glsl_ok(ir), "");
}

}  // namespace
