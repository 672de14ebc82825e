// Separate/Combine and the colour adjustment nodes: their statements and their numbers.
#include "shader_test.hpp"

#include "node_eval.hpp"
#include "shader_compiler/translators.hpp"

namespace {

// Each expected value is repeated three times to match the three equal components compared per
// point, so {1, 0.6} becomes {1, 1, 1, 0.6, 0.6, 0.6}.
std::vector<float> splat(const std::vector<float>& v) {
  std::vector<float> out;
  for (float x : v) out.insert(out.end(), {x, x, x});
  return out;
}

TEST(SeparateCombine, StatementsAndRequests) {
  // Separate XYZ declares its vector even when nothing reads it; components are swizzles.
  Json sep = fx::node("S", "ShaderNodeSeparateXYZ", {{"Vector", fx::sock("VECTOR", {1, 2, 3})}});
  auto t = fx::translate(fx::tree(Json::array({sep}), Json::object()), "S", false);
  // The vector is declared even though nothing reads it, so the outputs can be swizzles of one
  // variable.
  EXPECT_THAT(t.lines, ElementsAre("  float3 v1 = float3(1.0, 2.0, 3.0);"));
  EXPECT_EQ(t.outs, (std::map<std::string, std::string>{{"X", "v1.x"}, {"Y", "v1.y"}, {"Z", "v1.z"}}));
  Json comb = fx::node("C", "ShaderNodeCombineXYZ",
                       {{"X", fx::sock("VALUE", 1)}, {"Y", fx::sock("VALUE", 2)}, {"Z", fx::sock("VALUE", 3)}});
  t = fx::translate(fx::tree(Json::array({comb}), Json::object()), "C", false);
  // Combine XYZ emits no statement; its output is the float3 expression itself.
  EXPECT_TRUE(t.lines.empty());
  EXPECT_EQ(t.outs["Vector"], "float3(1.0, 2.0, 3.0)");
  struct Case {
    std::string type;
    Json mode;
    std::string expr;  // the separated variable's initialiser, or the combined colour
    std::set<std::string> need;
  };
  const Case cases[] = {
      {"ShaderNodeSeparateColor", "HSV", "  float3 v1 = L.rgb_to_hsv(float3(1.0, 0.0, 0.0));", {"rgb_to_hsv"}},
      {"ShaderNodeSeparateColor", "HSL", "  float3 v1 = L.rgb_to_hsl(float3(1.0, 0.0, 0.0));", {"rgb_to_hsl"}},
      {"ShaderNodeSeparateColor", "hsv", "  float3 v1 = float3(1.0, 0.0, 0.0);", {}},
      {"ShaderNodeSeparateColor", nullptr, "  float3 v1 = float3(1.0, 0.0, 0.0);", {}},
      {"ShaderNodeCombineColor", "HSV", "L.hsv_to_rgb(float3(1.0, 0.0, 0.0))", {"hsv_to_rgb"}},
      {"ShaderNodeCombineColor", "HSL", "L.hsl_to_rgb(float3(1.0, 0.0, 0.0))", {"hsl_to_rgb"}},
      {"ShaderNodeCombineColor", "RGB", "float3(1.0, 0.0, 0.0)", {}},
  };
  for (const auto& c : cases) {
    Json props = Json::object();
    if (!c.mode.is_null()) props["mode"] = c.mode;
    Json n = fx::node("N", c.type,
                      {{"Color", fx::sock("RGBA", {1, 0, 0, 1})}, {"Red", fx::sock("VALUE", 1)},
                       {"Green", fx::sock("VALUE", 0)}, {"Blue", fx::sock("VALUE", 0)}},
                      props);
    t = fx::translate(fx::tree(Json::array({n}), Json::object()), "N", false);
    if (c.type == "ShaderNodeSeparateColor") {
      EXPECT_THAT(t.lines, ElementsAre(c.expr)) << c.mode;
      EXPECT_EQ(t.outs["Blue"], "v1.z");
    } else {
      EXPECT_EQ(t.outs["Color"], c.expr) << c.mode;
    }
    EXPECT_EQ(t.need, c.need) << c.mode;
  }
}

TEST(SeparateCombine, ColourModelsRoundTripOnTheHarness) {
  // Separate (1, 0, 0) in HSV and HSL, and combine the components back.
  for (std::string mode : {"HSV", "HSL"}) {
    Json sep = fx::node("S", "ShaderNodeSeparateColor", {{"Color", fx::sock("RGBA", {1, 0, 0, 1})}}, {{"mode", mode}});
    Json comb = fx::node("C", "ShaderNodeCombineColor",
                         {{"Red", fx::linked("VALUE", "S", "Red")}, {"Green", fx::linked("VALUE", "S", "Green")},
                          {"Blue", fx::linked("VALUE", "S", "Blue")}},
                         {{"mode", mode}});
    Json nodes = Json::array({sep, comb});
    // Two points: red (1, 0, 0) and (0.2, 0.4, 0.6), each as RGBA.
    hlsl_harness::Values in = {{"P_S__Color", floats({1, 0, 0, 1, 0.2f, 0.4f, 0.6f, 1})}};
    float third = mode == "HSV" ? 1.0f : 0.5f;
    // For (0.2, 0.4, 0.6) HSV gives value 0.6 and saturation (0.6 - 0.2) / 0.6 = 2/3, while HSL
    // gives lightness 0.4 and saturation 0.4 / (1 - |0.8 - 1|) = 0.5; red has value 1 or lightness
    // 0.5.
    EXPECT_THAT(fx::eval(nodes, "S", "Blue", in), Pointwise(FloatNear(1e-5), splat({third, mode == "HSV" ? 0.6f : 0.4f}))) << mode;
    EXPECT_THAT(fx::eval(nodes, "S", "Green", in), Pointwise(FloatNear(1e-5), splat({1.0f, mode == "HSV" ? 2.0f / 3 : 0.5f})))
        << mode;
    // Combining the separated components must give back both original colours.
    EXPECT_THAT(fx::eval(nodes, "C", "Color", in),
                Pointwise(FloatNear(1e-5), std::vector<float>{1, 0, 0, 0.2f, 0.4f, 0.6f}))
        << mode;
  }
}

TEST(ColorAdjust, StatementsOfEachNode) {
  Json gamma = fx::node("G", "ShaderNodeGamma", {{"Color", fx::sock("RGBA", {1, 1, 1, 1})}, {"Gamma", fx::sock("VALUE", 2)}});
  auto t = fx::translate(fx::tree(Json::array({gamma}), Json::object()), "G");
  // Gamma 0 turns the colour white; otherwise only positive components are raised to the power, so
  // negative ones pass through unchanged.
  EXPECT_THAT(t.lines, ElementsAre("  float3 v1 = P_G__Color.xyz;", "  float v2 = P_G__Gamma;",
                                   "  if (v2 == 0.0) v1 = float3(1.0, 1.0, 1.0); else { if (v1.x > 0.0) v1.x = pow(v1.x, "
                                   "v2); if (v1.y > 0.0) v1.y = pow(v1.y, v2); if (v1.z > 0.0) v1.z = pow(v1.z, v2); }"));
  EXPECT_EQ(t.outs["Color"], "v1");
  Json bw = fx::node("B", "ShaderNodeRGBToBW", {{"Color", fx::sock("RGBA", {1, 1, 1, 1})}});
  t = fx::translate(fx::tree(Json::array({bw}), Json::object()), "B");
  // The grey value is the dot product with the weights 0.2126, 0.7152 and 0.0722.
  EXPECT_EQ(t.outs["Val"], "dot(P_B__Color.xyz, float3(0.2126, 0.7152, 0.0722))");
  Json hs = fx::node("H", "ShaderNodeHueSaturation",
                     {{"Fac", fx::sock("VALUE", 1)}, {"Color", fx::sock("RGBA", {1, 1, 1, 1})}, {"Hue", fx::sock("VALUE", 0.5)},
                      {"Saturation", fx::sock("VALUE", 1)}, {"Value", fx::sock("VALUE", 1)}});
  t = fx::translate(fx::tree(Json::array({hs}), Json::object()), "H");
  EXPECT_THAT(t.lines, ElementsAre("  float v1 = P_H__Fac;", "  float3 v2 = P_H__Color.xyz;", "  float3 v3 = L.rgb_to_hsv(v2);",
                                   "  v3.x = frac(v3.x + P_H__Hue + 0.5); v3.y = saturate(v3.y * P_H__Saturation); v3.z *= P_H__Value;",
                                   "  v3 = L.hsv_to_rgb(v3);"));
  // The adjusted colour is blended with the original by Fac and clamped at zero; because hue is
  // shifted by Hue + 0.5 and wrapped with frac, a Hue of 0.5 leaves hue unchanged.
  EXPECT_EQ(t.outs["Color"], "max(v1 * v3 + (1.0 - v1) * v2, float3(0.0, 0.0, 0.0))");
  EXPECT_EQ(t.need, (std::set<std::string>{"hsv_to_rgb", "rgb_to_hsv"}));
  Json missing = fx::node("I", "ShaderNodeInvert", {{"Fac", fx::sock("VALUE", 1)}});
  try {
    fx::translate(fx::tree(Json::array({missing}), Json::object()), "I");
    ADD_FAILURE() << "no error";
  } catch (const Unsupported& e) {
    // A required socket missing from the node is reported by node type and socket name.
    EXPECT_STREQ(e.what(), "ShaderNodeInvert: no input Color");
  }
}

TEST(ColorAdjust, NumbersOnTheHarness) {
  const std::vector<float> col = {0.2f, 0.5f, -0.5f, 1};
  struct Case {
    std::string type, out;
    Json in;  // the value sockets besides Color, with their values
    std::vector<float> want;
  };
  // With (0.2, 0.5, -0.5): gamma 2 squares only the positive components, invert at Fac f gives (1
  // - f) * c + f * (1 - c), so Fac 2 maps 0.2 to 1.4, and brightness 0.1 lifts -0.5 to -0.4, which
  // is clamped to 0.
  const Case cases[] = {
      {"ShaderNodeGamma", "Color", {{"Gamma", 0.0}}, {1, 1, 1}},
      {"ShaderNodeGamma", "Color", {{"Gamma", 2.0}}, {0.04f, 0.25f, -0.5f}},
      {"ShaderNodeInvert", "Color", {{"Fac", 1.0}}, {0.8f, 0.5f, 1.5f}},
      {"ShaderNodeInvert", "Color", {{"Fac", 2.0}}, {1.4f, 0.5f, 3.5f}},
      {"ShaderNodeBrightContrast", "Color", {{"Bright", 0.1}, {"Contrast", 0.0}}, {0.3f, 0.6f, 0.0f}},
      {"ShaderNodeBrightContrast", "Color", {{"Bright", 0.0}, {"Contrast", 1.0}}, {0.0f, 0.5f, 0.0f}},
      {"ShaderNodeRGBToBW", "Val", Json::object(), {0.0722f * -0.5f + 0.2126f * 0.2f + 0.7152f * 0.5f}},
      {"ShaderNodeHueSaturation", "Color", {{"Fac", 0.0}, {"Hue", 0.0}, {"Saturation", 1.0}, {"Value", 1.0}},
       {0.2f, 0.5f, 0.0f}},
  };
  for (const auto& c : cases) {
    // The stored colour is overridden by the P_N__Color parameter; each extra value socket
    // likewise gets a one-float parameter of its own.
    Json in = {{"Color", fx::sock("RGBA", {0, 0, 0, 1})}};
    hlsl_harness::Values cols = {{"P_N__Color", floats(col)}};
    for (const auto& [k, v] : c.in.items()) {
      in[k] = fx::sock("VALUE", v);
      cols["P_N__" + k] = floats({v.get<float>()});
    }
    auto got = fx::eval(Json::array({fx::node("N", c.type, in)}), "N", c.out, cols);
    // Single scalar expectations are splatted to three components; colour expectations are
    // compared as given.
    auto want = c.want.size() == 1 ? splat(c.want) : c.want;
    EXPECT_THAT(got, Pointwise(FloatNear(1e-5), want)) << c.type << " " << c.in;
  }
  // Hue 0.5 with unit saturation and value returns a colour in 0..1 unchanged; hue 0 turns it half way.
  Json hs = fx::node("N", "ShaderNodeHueSaturation",
                     {{"Fac", fx::sock("VALUE", 1)}, {"Color", fx::sock("RGBA", {1, 0, 0, 1})}, {"Hue", fx::sock("VALUE", 0.5)},
                      {"Saturation", fx::sock("VALUE", 1)}, {"Value", fx::sock("VALUE", 1)}});
  // The second point, red at hue 0, becomes hue 0.5 after the built-in half-turn, which is cyan
  // (0, 1, 1), while the first comes back unchanged at hue 0.5.
  auto got = fx::eval(Json::array({hs}), "N", "Color",
                      {{"P_N__Color", floats({0.2f, 0.5f, 0.8f, 1, 1, 0, 0, 1})}, {"P_N__Hue", floats({0.5f, 0.0f})}});
  EXPECT_THAT(got, Pointwise(FloatNear(1e-5), std::vector<float>{0.2f, 0.5f, 0.8f, 0, 1, 1}));
}

}  // namespace
