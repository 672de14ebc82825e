// Blackbody and Wavelength nodes, evaluated on the CPU harness.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "node_eval.hpp"

namespace {

using fx::Json;
using ::testing::FloatNear;
using ::testing::HasSubstr;
using ::testing::Pointwise;

// Colour of one node of `type` whose input `socket` takes each of `values` in turn.
std::vector<float> colours(const std::string& type, const std::string& socket, const std::vector<float>& values) {
  // Builds one node whose `socket` holds the constant 1.0; the evaluation reads that socket from
  // the parameter P_B__<socket>, which the harness feeds with each of `values` in turn.
  Json nodes = Json::array({fx::node("B", type, {{socket, fx::sock("VALUE", 1.0)}})});
  // The result is flat, three floats (red, green, blue) per value, so value i's colour sits at
  // indices 3i to 3i+2.
  return fx::eval(nodes, "B", "Color", {{"P_B__" + socket, hlsl_harness::floats(values)}});
}

TEST(Blackbody, FitClampedBelowAtZeroAndConstantOutsideItsRange) {
  std::vector<float> c = colours("ShaderNodeBlackbody", "Temperature", {500, 1000, 6500, 20000});
  // Indices 0 to 2 are the colour at 500 K, 3 to 5 at 1000 K, 6 to 8 at 6500 K and 9 to 11 at
  // 20000 K.
  EXPECT_THAT(std::vector<float>(c.begin(), c.begin() + 3), Pointwise(FloatNear(1e-6f), {5.413294490189271f, 0.0f, 0.0f}));
  EXPECT_EQ(c[5], 0.0f);  // 1000 K: the fit's negative blue is clamped
  // At 1000 K red stays positive while blue is clamped to zero.
  EXPECT_GT(c[3], 0.0f);
  for (int i = 6; i < 9; ++i) EXPECT_GT(c[i], 0.0f);
  EXPECT_THAT(std::vector<float>(c.begin() + 9, c.end()),
              Pointwise(FloatNear(1e-6f), {0.8262954810464208f, 0.9945080501520986f, 1.566307710274283f}));
}

TEST(Blackbody, UnreadColourEmitsNothingAndReadColourOneDeclaration) {
  Json t = fx::tree(Json::array({fx::node("B", "ShaderNodeBlackbody", {{"Temperature", fx::sock("VALUE", 1500)}})}),
                    Json::object());
  // Nothing reads the Color output yet, so the node emits no line; with the third argument false
  // the temperature is written as the literal 1500.0 rather than read from a parameter.
  EXPECT_TRUE(fx::translate(t, "B", false).lines.empty());
  t["out"]["surface"] = Json::array({"B", "Color"});
  auto r = fx::translate(t, "B", false);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0], "  float3 v1 = max(L.blackbody_rec709(1500.0), float3(0.0, 0.0, 0.0));");
  // Emptying the node's inputs removes Temperature, and the default translation must refuse the
  // node.
  t["nodes"][0]["in"] = Json::object();
  EXPECT_THROW(fx::translate(t, "B"), corvane_shader::Unsupported);
}

// The wavelength's colour from CIE rows: XYZ to Rec. 709, over 2.52, negative parts removed.
std::vector<float> rgb_of_xyz(float x, float y, float z) {
  // Rows of the XYZ-to-Rec. 709 matrix; each output channel is one row dotted with (x, y, z).
  const float M[3][3] = {{3.2404542f, -1.5371385f, -0.4985314f},
                         {-0.969266f, 1.8760108f, 0.041556f},
                         {0.0556434f, -0.2040259f, 1.0572252f}};
  std::vector<float> out;
  for (auto& r : M) out.push_back(std::max(0.0f, (r[0] * x + r[1] * y + r[2] * z) / 2.52f));
  return out;
}

TEST(Wavelength, TableRowsMatrixAndRange) {
  // 380, 440 and 780 nm are rows of the table; 377.5 nm extends its first segment; 800 and 370 nm are
  // outside; at 500 nm green dominates and red is clamped.
  std::vector<float> c = colours("ShaderNodeWavelength", "Wavelength", {380, 440, 780, 377.5f, 800, 370, 500});
  // at(i) copies the i-th colour triple out of the flat result.
  auto at = [&](int i) { return std::vector<float>(c.begin() + 3 * i, c.begin() + 3 * i + 3); };
  EXPECT_THAT(at(0), Pointwise(FloatNear(1e-6f), rgb_of_xyz(0.0014f, 0.0f, 0.0065f)));
  EXPECT_THAT(at(1), Pointwise(FloatNear(1e-6f), rgb_of_xyz(0.3483f, 0.023f, 1.7471f)));
  // Tolerance 0: at 780 nm every channel must be exactly zero, as must the out-of-range 800 and
  // 370 nm below.
  EXPECT_THAT(at(2), Pointwise(FloatNear(0.0f), {0.0f, 0.0f, 0.0f}));
  // The expected XYZ here is given directly, with a slightly negative Y, since 377.5 nm is not a
  // table row.
  EXPECT_THAT(at(3), Pointwise(FloatNear(1e-6f), rgb_of_xyz(0.001f, -0.00005f, 0.0045f)));
  EXPECT_THAT(at(4), Pointwise(FloatNear(0.0f), {0.0f, 0.0f, 0.0f}));
  EXPECT_THAT(at(5), Pointwise(FloatNear(0.0f), {0.0f, 0.0f, 0.0f}));
  // At 500 nm red is clamped to exactly 0 and green exceeds blue.
  EXPECT_EQ(at(6)[0], 0.0f);
  EXPECT_GT(at(6)[1], at(6)[2]);
}

TEST(Wavelength, DeclaresItsXyzEvenUnreadAndWritesTheMatrixAsLiterals) {
  Json t = fx::tree(Json::array({fx::node("W", "ShaderNodeWavelength", {{"Wavelength", fx::sock("VALUE", 500)}})}),
                    {{"surface", Json::array({"W", "Color"})}});
  auto r = fx::translate(t, "W", false);
  ASSERT_EQ(r.lines.size(), 2u);
  // The XYZ lookup is its own declaration; the second line spells out the matrix and the 1 / 2.52
  // factor as literals.
  EXPECT_EQ(r.lines[0], "  float3 v1 = L.wavelength_xyz(500.0);");
  EXPECT_THAT(r.lines[1], HasSubstr("max(float3(dot(v1, float3(3.2404542, -1.5371385, -0.4985314)), "
                                    "dot(v1, float3(-0.969266, 1.8760108, 0.041556)), "
                                    "dot(v1, float3(0.0556434, -0.2040259, 1.0572252))) * (1.0 / 2.52), "
                                    "float3(0.0, 0.0, 0.0))"));
  // With no output reading the colour, the XYZ declaration is still emitted, so one line remains
  // instead of two.
  t["out"] = Json::object();
  EXPECT_EQ(fx::translate(t, "W", false).lines.size(), 1u);
}

}  // namespace
