// The curve nodes: sampled tables as constant arrays, their lookup, and the numbers it gives.
#include "shader_test.hpp"

#include "node_eval.hpp"
#include "shader_compiler/translators.hpp"

namespace {

// Gives every socket that any curve node type might read a default value, then attaches the
// sampled curve.
Json curve_node(const std::string& type, const Json& curve) {
  Json in = {{"Fac", fx::sock("VALUE", 1.0)}, {"Factor", fx::sock("VALUE", 1.0)}, {"Color", fx::sock("RGBA", {0, 0, 0, 1})},
             {"Vector", fx::sock("VECTOR", {0, 0, 0})}, {"Value", fx::sock("VALUE", 0.0)}};
  Json n = fx::node("C", type, in);
  n["curve"] = curve;
  return n;
}

TEST(CurveNodes, ArraysAndLookupText) {
  // With extrapolation on, a position outside 0..1 continues the slope of the end segment. Inside
  // the range, the lookup interpolates between neighbouring samples, and the factor 2 is the
  // sample count minus 1.
  EXPECT_EQ(_lookup("T", "p", 3, true),
            "(((p) < 0.0 || (p) > 1.0) && true ? (((p) < 0.0) ? T[0] + (T[0] - T[1]) * (-(p)) * 2 : T[2] + (T[2] - T[1]) "
            "* ((p) - 1.0) * 2) : lerp(T[clamp(int(saturate(p) * 2), 0, 2)], T[clamp(int(saturate(p) * 2) + 1, 0, 2)], "
            "saturate(p) * 2 - float(clamp(int(saturate(p) * 2), 0, 2))))");
  // The fourth table differs from the other three, so its array can be told apart in ct4.
  Json four = {{"tables", {{0, 1}, {0, 1}, {0, 1}, {5, 5}}}, {"min", -1}, {"max", 1}};
  Json ir = fx::tree(Json::array({curve_node("ShaderNodeVectorCurve", four)}), Json::object());
  auto t = fx::translate(ir, "C", false);
  ASSERT_EQ(t.lines.size(), 10u);
  EXPECT_EQ(t.lines[0], "  const float ct1[2] = {0.0, 1.0};");
  EXPECT_EQ(t.lines[3], "  const float ct4[2] = {5.0, 5.0};");
  // The input is remapped from min..max to 0..1. Here min is -1 and the span is 2.
  EXPECT_EQ(t.lines[6], "  float3 v7 = (v6 - (float3)-1.0) / 2.0;");
  EXPECT_THAT(t.lines[7], HasSubstr("&& true"));
  // The factor v5 blends the raw input v6 with the looked-up components.
  EXPECT_EQ(t.outs["Vector"], "(1.0 - v5) * v6 + v5 * float3(v8, v9, v10)");
  // With extend set to EXTENDED, the lookup flag is false, so ends are clamped. Leaving extend out
  // turns extrapolation on.
  Json flat = {{"tables", {{0, 1}, {7, 7, 7}}}, {"min", 0}, {"max", 1}, {"extend", "EXTENDED"}};
  t = fx::translate(fx::tree(Json::array({curve_node("ShaderNodeFloatCurve", flat)}), Json::object()), "C", false);
  EXPECT_EQ(t.lines[0], "  const float ct1[2] = {0.0, 1.0};");
  EXPECT_EQ(t.lines.size(), 5u);
  EXPECT_THAT(t.lines[4], HasSubstr("&& false"));
  // Tables a lookup reads must agree in length and hold two samples at least.
  for (const Json& bad : {Json{{"tables", {{0, 1}, {0, 1, 2}, {0, 1}}}, {"min", 0}, {"max", 1}},
                          Json{{"tables", {{0}, {0}, {0}}}, {"min", 0}, {"max", 1}}}) {
    EXPECT_THROW(fx::translate(fx::tree(Json::array({curve_node("ShaderNodeRGBCurve", bad)}), Json::object()), "C"),
                 Unsupported)
        << bad;
  }
  // An empty table list raises IndexError rather than Unsupported.
  EXPECT_THROW(fx::translate(fx::tree(Json::array({curve_node("ShaderNodeRGBCurve", {{"tables", Json::array()}, {"min", 0}, {"max", 1}})}),
                                      Json::object()),
                             "C"),
               IndexError);
}

TEST(CurveNodes, NumbersOnTheHarness) {
  // y = 2x sampled at 0, 0.5, 1 over the range 1..3 (so input 1 -> 0, 3 -> 2).
  for (bool ex : {true, false}) {
    Json curve = {{"tables", {{0, 1, 2}}}, {"min", 1}, {"max", 3}};
    if (!ex) curve["extend"] = "EXTENDED";
    Json n = curve_node("ShaderNodeFloatCurve", curve);
    // Input 2.5 maps to 0.75 and gives 1.5. Input 0 maps to -0.5, which extrapolates to -1 or
    // clamps to 0. Input 4 gives 3 or 2.
    auto got = fx::eval(Json::array({n}), "C", "Value",
                        {{"P_C__Factor", floats({1, 1, 1, 1, 1, 0.5f})}, {"P_C__Value", floats({1, 3, 2.5f, 0, 4, 2})}});
    // The last point blends the input 2 with the curve's 1 half way.
    std::vector<float> want = {0, 2, 1.5f, ex ? -1.0f : 0.0f, ex ? 3.0f : 2.0f, 1.5f};
    std::vector<float> splat;
    // eval returns three floats per point, so each expected value is repeated three times.
    for (float w : want) splat.insert(splat.end(), {w, w, w});
    EXPECT_THAT(got, Pointwise(FloatNear(1e-5), splat)) << ex;
  }
  // The red table is the identity, green is inverted and blue is flat at 0.5. An input of 0.25,
  // 0.25, 0.9 therefore gives 0.25, 0.75, 0.5.
  Json rgb = curve_node("ShaderNodeRGBCurve", {{"tables", {{0, 1}, {1, 0}, {0.5, 0.5}}}, {"min", 0}, {"max", 1}});
  auto got = fx::eval(Json::array({rgb}), "C", "Color", {{"P_C__Fac", floats({1})}, {"P_C__Color", floats({0.25f, 0.25f, 0.9f, 1})}});
  EXPECT_THAT(got, Pointwise(FloatNear(1e-5), std::vector<float>{0.25f, 0.75f, 0.5f}));
}

}  // namespace
