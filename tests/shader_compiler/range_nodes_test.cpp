// The Map Range and Clamp nodes: their statements and their numbers on the harness.
#include "shader_test.hpp"

#include "node_eval.hpp"
#include "shader_compiler/translators.hpp"

namespace {

// Scalar Map Range node with every socket constant (Value 0.5, both ranges 0 to 1, Steps 4);
// `props` chooses clamp and interpolation.
Json scalar_map(const Json& props) {
  return fx::node("R", "ShaderNodeMapRange",
                  {{"Value", fx::sock("VALUE", 0.5)}, {"From Min", fx::sock("VALUE", 0.0)},
                   {"From Max", fx::sock("VALUE", 1.0)}, {"To Min", fx::sock("VALUE", 0.0)},
                   {"To Max", fx::sock("VALUE", 1.0)}, {"Steps", fx::sock("VALUE", 4.0)}},
                  props);
}

// The vector form: data_type is forced to FLOAT_VECTOR whatever `props` holds, and every vector
// socket starts at zero.
Json vector_map(const Json& props) {
  Json p = props;
  p["data_type"] = "FLOAT_VECTOR";
  Json z = Json::array({0.0, 0.0, 0.0});
  return fx::node("R", "ShaderNodeMapRange",
                  {{"Vector", fx::sock("VECTOR", z)}, {"From_Min_FLOAT3", fx::sock("VECTOR", z)},
                   {"From_Max_FLOAT3", fx::sock("VECTOR", z)}, {"To_Min_FLOAT3", fx::sock("VECTOR", z)},
                   {"To_Max_FLOAT3", fx::sock("VECTOR", z)}, {"Steps_FLOAT3", fx::sock("VECTOR", z)}},
                  p);
}

TEST(MapRangeNode, StatementsOfEachForm) {
  // Parameters on: each socket is read from P_R__<socket>. Under LINEAR Steps is not read; v7
  // falls back to 0.0 when the source range is empty, and the clamp orders its bounds when To Min
  // exceeds To Max.
  auto t = fx::translate(fx::tree(Json::array({scalar_map({{"clamp", true}})}), Json::object()), "R");
  EXPECT_THAT(t.lines, ElementsAre("  float v1 = P_R__Value;", "  float v2 = P_R__From_Min;", "  float v3 = P_R__From_Max;",
                                   "  float v4 = P_R__To_Min;", "  float v5 = P_R__To_Max;", "  float v6 = 0.0;",
                                   "  v6 = (v1 - v2) / (v3 - v2);",
                                   "  float v7 = (v3 != v2) ? v4 + v6 * (v5 - v4) : 0.0;",
                                   "  v7 = (v4 > v5) ? clamp(v7, v5, v4) : clamp(v7, v4, v5);"));
  EXPECT_EQ(t.outs["Result"], "v7");
  // The vector output of a scalar node is a constant zero vector.
  EXPECT_EQ(t.outs["Vector"], "float3(0.0, 0.0, 0.0)");
  EXPECT_TRUE(t.need.empty());
  // Smooth interpolations never clamp; an unknown one is smootherstep in the scalar form.
  t = fx::translate(fx::tree(Json::array({scalar_map({{"clamp", true}, {"interpolation_type", "CUBIC"}})}), Json::object()), "R");
  // Eight lines, one fewer than linear, since no clamp line follows a smooth interpolation; a
  // reversed source range mirrors the curve as 1 - smootherstep.
  EXPECT_EQ(t.lines.size(), 8u);
  EXPECT_EQ(t.lines[6], "  v6 = (v2 > v3) ? 1.0 - L.smootherstep(v3, v2, v1) : L.smootherstep(v2, v3, v1);");
  EXPECT_EQ(t.need, std::set<std::string>{"smootherstep"});
  // ... and linear in the vector form, which always asks for the safe division.
  t = fx::translate(fx::tree(Json::array({vector_map({{"interpolation_type", "CUBIC"}, {"clamp", true}})}), Json::object()), "R");
  // Seven lines: the vector form treats CUBIC as linear and divides through safe_divide3, its only
  // helper.
  EXPECT_EQ(t.lines.size(), 7u);
  EXPECT_EQ(t.lines[5], "  float3 v6 = L.safe_divide3(v1 - v2, v3 - v2);");
  EXPECT_EQ(t.need, std::set<std::string>{"safe_divide3"});
  EXPECT_EQ(t.outs["Vector"], "v7");
  EXPECT_EQ(t.outs["Result"], "0.0");
  // STEPPED reads Steps into v7, moves the mapped value to v8 and quantises each component as
  // floor(t * (steps + 1)) / steps, or 0 when steps is not positive; the clamp is then written one
  // component at a time.
  t = fx::translate(fx::tree(Json::array({vector_map({{"interpolation_type", "STEPPED"}, {"clamp", true}})}), Json::object()), "R");
  EXPECT_EQ(t.lines[7],
            "  v6 = float3((v7.x > 0.0) ? floor(v6.x * (v7.x + 1.0)) / v7.x : 0.0, (v7.y > 0.0) ? floor(v6.y * (v7.y + "
            "1.0)) / v7.y : 0.0, (v7.z > 0.0) ? floor(v6.z * (v7.z + 1.0)) / v7.z : 0.0);");
  EXPECT_EQ(t.lines.back(), "  v8.z = (v4.z > v5.z) ? clamp(v8.z, v5.z, v4.z) : clamp(v8.z, v4.z, v5.z);");
}

TEST(MapRangeNode, ScalarNumbers) {
  // Columns: value, from min, from max, to min, to max, steps.
  struct Case {
    std::string interp;
    bool clamp;
    std::vector<float> v, fmin, fmax, tmin, tmax, steps, want;
  };
  // Worked rows: 0.5 over 0..1 onto 0..10 gives 5; the empty source range 1..1 gives 0 although To
  // Min is 2; 2.0 unclamped gives 20. Clamped, 20 falls to 10, the empty range's 0 rises to 2, and
  // 2.0 onto 10..0 gives 10 - 20 = -10, raised to 0. STEPPED with 4 steps: floor(0.3 * 5) / 4 =
  // 0.25; steps 0, -1 and 1 all give 0. SMOOTHSTEP: 0.25 gives 0.15625, reversed 1 - 0.15625 =
  // 0.84375, and 2.0 saturates at 1.
  const Case cases[] = {
      {"LINEAR", false, {0.5f, 0.5f, 2.0f, 0.5f}, {0, 1, 0, 0}, {1, 1, 1, 1}, {0, 2, 0, 10}, {10, 3, 10, 0},
       {4, 4, 4, 4}, {5.0f, 0.0f, 20.0f, 5.0f}},
      {"LINEAR", true, {0.5f, 0.5f, 2.0f, 2.0f}, {0, 1, 0, 0}, {1, 1, 1, 1}, {0, 2, 0, 10}, {10, 3, 10, 0},
       {4, 4, 4, 4}, {5.0f, 2.0f, 10.0f, 0.0f}},
      {"STEPPED", false, {0.3f, 0.3f, 0.3f, 0.3f}, {0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1},
       {4, 0, -1, 1}, {0.25f, 0.0f, 0.0f, 0.0f}},
      {"SMOOTHSTEP", true, {0.25f, 0.25f, 2.0f, 0.5f}, {1, 0, 0, 0}, {0, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1},
       {0, 0, 0, 0}, {0.84375f, 0.15625f, 1.0f, 0.5f}},
  };
  for (const auto& c : cases) {
    // Steps are read (and become a parameter) only when stepped.
    hlsl_harness::Values in = {{"P_R__Value", floats(c.v)}, {"P_R__From_Min", floats(c.fmin)}, {"P_R__From_Max", floats(c.fmax)},
                               {"P_R__To_Min", floats(c.tmin)}, {"P_R__To_Max", floats(c.tmax)}};
    if (c.interp == "STEPPED") in["P_R__Steps"] = floats(c.steps);
    auto got = fx::eval(Json::array({scalar_map({{"interpolation_type", c.interp}, {"clamp", c.clamp}})}), "R", "Result", in);
    std::vector<float> want;
    // The scalar result comes back as three equal floats per point, so each expected value is
    // repeated three times.
    for (float w : c.want) want.insert(want.end(), {w, w, w});
    EXPECT_THAT(got, Pointwise(FloatNear(1e-5), want)) << c.interp << " clamp " << c.clamp;
  }
}

TEST(MapRangeNode, VectorNumbers) {
  struct Case {
    std::string interp;
    std::vector<float> want;
  };
  // y has an empty source range: it stays at To Min.
  const Case cases[] = {
      {"LINEAR", {3.0f, 1.0f, 0.0f}},
      {"STEPPED", {2.5f, 1.0f, 0.0f}},
      {"SMOOTHSTEP", {2.16f, 1.0f, 0.0f}},
  };
  // x maps 0.3 from 0..1 onto 0..10: 3 linear, floor(1.5) / 4 * 10 = 2.5 stepped, and 3 * 0.09 - 2
  // * 0.027 = 0.216, so 2.16, smooth. z maps -0.25 onto 0..2, below To Min, so the clamp gives 0
  // in each form.
  for (const auto& c : cases) {
    hlsl_harness::Values in = {{"P_R__Vector", floats({0.3f, 0.5f, -0.25f, 0})},
                               {"P_R__From_Min_FLOAT3", floats({0, 3, 0, 0})},
                               {"P_R__From_Max_FLOAT3", floats({1, 3, 1, 0})},
                               {"P_R__To_Min_FLOAT3", floats({0, 1, 0, 0})},
                               {"P_R__To_Max_FLOAT3", floats({10, 2, 2, 0})}};
    if (c.interp == "STEPPED") in["P_R__Steps_FLOAT3"] = floats({4, 4, 4, 0});
    auto got = fx::eval(Json::array({vector_map({{"interpolation_type", c.interp}, {"clamp", true}})}), "R", "Vector", in);
    EXPECT_THAT(got, Pointwise(FloatNear(1e-5), c.want)) << c.interp;
  }
}

TEST(ClampNode, FormsAndNumbers) {
  // Clamp node with Value 0, Min 0 and Max 1; `props` picks the form.
  auto clamp_node = [](const Json& props) {
    return fx::node("C", "ShaderNodeClamp",
                    {{"Value", fx::sock("VALUE", 0.0)}, {"Min", fx::sock("VALUE", 0.0)}, {"Max", fx::sock("VALUE", 1.0)}},
                    props);
  };
  auto t = fx::translate(fx::tree(Json::array({clamp_node(Json::object())}), Json::object()), "C");
  // In the default form Min and Max are declared, while Value is read inline in the output
  // expression.
  EXPECT_THAT(t.lines, ElementsAre("  float v1 = P_C__Min;", "  float v2 = P_C__Max;"));
  EXPECT_EQ(t.outs["Result"], "clamp(P_C__Value, v1, v2)");
  t = fx::translate(fx::tree(Json::array({clamp_node({{"clamp_type", "RANGE"}})}), Json::object()), "C");
  // RANGE swaps the bounds when Min exceeds Max.
  EXPECT_EQ(t.outs["Result"], "((v1 > v2) ? clamp(P_C__Value, v2, v1) : clamp(P_C__Value, v1, v2))");
  // Min 1, Max 0: the range form orders the bounds.
  const std::vector<float> v = {2.0f, -1.0f, 0.25f}, lo = {1, 1, 0}, hi = {0, 0, 1};
  auto got = fx::eval(Json::array({clamp_node({{"clamp_type", "RANGE"}})}), "C", "Result",
                      {{"P_C__Value", floats(v)}, {"P_C__Min", floats(lo)}, {"P_C__Max", floats(hi)}});
  // Bound pairs (1, 0), (1, 0) and (0, 1): 2 becomes 1, -1 becomes 0, 0.25 stays; each result
  // arrives as three equal floats.
  EXPECT_THAT(got, Pointwise(FloatNear(1e-6), std::vector<float>{1, 1, 1, 0, 0, 0, 0.25f, 0.25f, 0.25f}));
  // A linked reader gets one variable holding the clamp.
  Json reader = fx::node("B", "ShaderNodeMath", {{"Value", fx::linked("VALUE", "C", "Result")}});
  Json ir = fx::tree(Json::array({clamp_node(Json::object()), reader}), {{"surface", Json::array({"B", "Value"})}});
  Json res = compile(ir);
  EXPECT_THAT(res["code"].get<std::string>(), HasSubstr("float v2 = P_C__Max;\n  float v3 = clamp(P_C__Value, v1, v2);"));
  // hlsl_check reports problems as text; the empty string means the program was accepted.
  EXPECT_EQ(fx::hlsl_check(res["code"], res["inputs"], res["outputs"]), "");
}

}  // namespace
