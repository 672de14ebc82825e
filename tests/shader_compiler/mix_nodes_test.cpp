// The Mix and MixRGB nodes: statement order, clamping switches, blend functions and their numbers.
#include "shader_test.hpp"

#include "node_eval.hpp"
#include "shader_compiler/translators.hpp"

namespace {

// A tree whose sockets A and B are fed by Value nodes, so their statements show where the operands
// are read.
Json mix_tree(const Json& props, const std::string& a, const std::string& b, const std::string& f, const std::string& t) {
  // The factor socket is a vector only for Factor_Vector in vector mode and is otherwise the
  // scalar 0.5. A and B are linked to the Value outputs of SA and SB, whose translation adds
  // statements.
  Json m = fx::node("M", "ShaderNodeMix",
                    {{f, fx::sock(t == "VECTOR" && f == "Factor_Vector" ? "VECTOR" : "VALUE",
                                  f == "Factor_Vector" ? Json::array({0.5, 0.5, 0.5}) : Json(0.5))},
                     {a, fx::linked(t, "SA", "Value")},
                     {b, fx::linked(t, "SB", "Value")}},
                    props);
  // Each source Math node takes four variable numbers. In the uniform forms the factor is v1, A
  // ends at v5 and B at v9. In the non-uniform vector form A and B come first, ending at v4 and
  // v8, and the factor is v9.
  Json sa = fx::node("SA", "ShaderNodeMath", {{"Value", fx::sock("VALUE", 1.0)}});
  Json sb = fx::node("SB", "ShaderNodeMath", {{"Value", fx::sock("VALUE", 2.0)}});
  return fx::tree(Json::array({m, sa, sb}), Json::object());
}

// The float form is the default. Vector forms cast the operands to float3 and subtract the factor
// from float3 ones. clamp_factor saturates only the factor statement, while clamp_result saturates
// the blended result.
TEST(MixNode, FormsOrderAndClamps) {
  struct Case {
    Json props;
    std::string a, b, f, t;
    std::string out, expr;
    std::set<std::string> need;
    std::string first_line;  // the factor comes first, except in the non-uniform vector form
  };
  const Case cases[] = {
      {Json::object(), "A_Float", "B_Float", "Factor_Float", "VALUE", "Result_Float",
       "(v5) * (1.0 - v1) + (v9) * v1", {}, "  float v1 = P_M__Factor_Float;"},
      {{{"data_type", "VECTOR"}, {"clamp_factor", true}}, "A_Vector", "B_Vector", "Factor_Float", "VECTOR",
       "Result_Vector", "(((float3)(v5))) * (float3(1.0, 1.0, 1.0) - v1) + (((float3)(v9))) * v1", {},
       "  float v1 = saturate(P_M__Factor_Float);"},
      {{{"data_type", "VECTOR"}, {"factor_mode", "NON_UNIFORM"}}, "A_Vector", "B_Vector", "Factor_Vector", "VECTOR",
       "Result_Vector", "(((float3)(v4))) * (float3(1.0, 1.0, 1.0) - v9) + (((float3)(v8))) * v9", {},
       "  float v1 = P_SA__Value;"},
      {{{"data_type", "RGBA"}, {"blend_type", "LINEAR_LIGHT"}, {"clamp_result", true}}, "A_Color", "B_Color",
       "Factor_Float", "RGBA", "Result_Color", "saturate(L.mix_linear_light(v1, ((float3)(v5)), ((float3)(v9))))",
       {"mix_linear_light"}, "  float v1 = P_M__Factor_Float;"},
  };
  for (const auto& c : cases) {
    auto t = fx::translate(mix_tree(c.props, c.a, c.b, c.f, c.t), "M");
    ASSERT_FALSE(t.lines.empty()) << c.props;
    EXPECT_EQ(t.lines[0], c.first_line) << c.props;
    // Only the Result socket of the chosen data type gets an expression.
    EXPECT_EQ(t.outs.size(), 1u) << c.props;
    EXPECT_EQ(t.outs[c.out], c.expr) << c.props;
    EXPECT_EQ(t.need, c.need) << c.props;
  }
  try {
    // ROTATION mode is rejected outright with this message.
    fx::translate(mix_tree({{"data_type", "ROTATION"}}, "A_Float", "B_Float", "Factor_Float", "VALUE"), "M");
    ADD_FAILURE() << "no error";
  } catch (const Unsupported& e) {
    EXPECT_STREQ(e.what(), "Mix node in ROTATION mode");
  }
  // MixRGB always clamps its factor; "use_clamp" clamps the result.
  Json rgb = fx::node("X", "ShaderNodeMixRGB",
                      {{"Fac", fx::sock("VALUE", 2.0)}, {"Color1", fx::sock("RGBA", {0, 0, 0, 1})},
                       {"Color2", fx::sock("RGBA", {1, 1, 1, 1})}},
                      {{"blend_type", "SOFT_LIGHT"}, {"use_clamp", true}});
  // Parameters are off, so the factor literal 2.0 appears inside saturate and the colors are
  // inlined without their alpha.
  auto t = fx::translate(fx::tree(Json::array({rgb}), Json::object()), "X", false);
  EXPECT_THAT(t.lines, ElementsAre("  float v1 = saturate(2.0);"));
  EXPECT_EQ(t.outs["Color"], "saturate(L.mix_soft_light(v1, float3(0.0, 0.0, 0.0), float3(1.0, 1.0, 1.0)))");
  EXPECT_EQ(t.need, std::set<std::string>{"mix_soft_light"});
}

// One point, with colors carrying four floats, the last 0. MIX at 0.25 gives 0.2·0.75 + 0.5·0.25 =
// 0.275. LINEAR_LIGHT at 0.5 adds 0.5·(2·c2 − 1), so 0.6 − 0.2 = 0.4. Without clamp_result,
// SUBTRACT keeps its negatives.
TEST(MixNode, BlendsComputeOnTheHarness) {
  const std::vector<float> c1 = {0.2f, 0.6f, 0.0f, 0}, c2 = {0.5f, 0.3f, 0.8f, 0};
  struct Case {
    std::string blend;
    float fac;
    std::vector<float> want;
  };
  const Case cases[] = {
      {"MIX", 0.25f, {0.275f, 0.525f, 0.2f}},
      {"ADD", 0.5f, {0.45f, 0.75f, 0.4f}},
      {"MULTIPLY", 1.0f, {0.1f, 0.18f, 0.0f}},
      {"SUBTRACT", 1.0f, {-0.3f, 0.3f, -0.8f}},
      {"SCREEN", 1.0f, {0.6f, 0.72f, 0.8f}},
      {"DIFFERENCE", 1.0f, {0.3f, 0.3f, 0.8f}},
      {"LINEAR_LIGHT", 0.5f, {0.2f, 0.4f, 0.3f}},
      {"DARKEN", 1.0f, {0.2f, 0.3f, 0.0f}},
  };
  for (const auto& c : cases) {
    Json m = fx::node("M", "ShaderNodeMix",
                      {{"Factor_Float", fx::sock("VALUE", 0.5)}, {"A_Color", fx::sock("RGBA", {0, 0, 0, 1})},
                       {"B_Color", fx::sock("RGBA", {0, 0, 0, 1})}},
                      {{"data_type", "RGBA"}, {"blend_type", c.blend}});
    // The parameter columns override the 0.5 factor and black colors set on the sockets.
    auto got = fx::eval(Json::array({m}), "M", "Result_Color",
                        {{"P_M__Factor_Float", floats({c.fac})}, {"P_M__A_Color", floats(c1)}, {"P_M__B_Color", floats(c2)}});
    EXPECT_THAT(got, Pointwise(FloatNear(1e-5), c.want)) << c.blend;
  }
  // The float and vector forms extrapolate with an unclamped factor and stop at B with a clamped one.
  for (bool clamp : {false, true}) {
    Json m = fx::node("M", "ShaderNodeMix",
                      {{"Factor_Float", fx::sock("VALUE", 1.5)}, {"A_Float", fx::sock("VALUE", 1.0)},
                       {"B_Float", fx::sock("VALUE", 3.0)}},
                      {{"clamp_factor", clamp}});
    // Unclamped, 1 + 1.5·(3 − 1) = 4. Clamped, the factor becomes 1 and the result is B, 3.
    float v = clamp ? 3.0f : 4.0f;
    // No columns are passed, so these expectations hold only if the program reads the socket
    // values 1.5, 1.0 and 3.0. The float result fills all three components.
    EXPECT_THAT(fx::eval(Json::array({m}), "M", "Result_Float", {}), Pointwise(FloatNear(1e-5), std::vector<float>{v, v, v}));
  }
}

}  // namespace
