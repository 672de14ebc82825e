// The Math and Vector Math nodes: their templates, the library functions they request, and their
// numbers when the generated program runs.
#include <cmath>

#include "shader_test.hpp"

#include "node_eval.hpp"
#include "shader_compiler/op_template.hpp"
#include "shader_compiler/translators.hpp"

namespace {

// Builds Math node "M" with all three operands at 0.5. Passing with_inputs false gives it no
// sockets at all, to reach the missing-input error.
Json math_node(const Json& props, bool with_inputs = true) {
  Json in = Json::object();
  if (with_inputs) {
    in["Value"] = fx::sock("VALUE", 0.5);
    in["Value_001"] = fx::sock("VALUE", 0.5);
    in["Value_002"] = fx::sock("VALUE", 0.5);
  }
  return fx::node("M", "ShaderNodeMath", in, props);
}

// Substitution is simultaneous. a becomes b, b becomes c1 and c becomes a, so the b just written
// for a is not rewritten to c1. Function names such as abs, ceil, clamp and smoothminf pass
// through untouched.
TEST(OpTemplate, ReplacesWholeLetterWordsOnce) {
  std::map<char, std::string> ops = {{'a', "b"}, {'b', "c1"}, {'c', "a"}};
  // Replaced text is not scanned again; letters inside words stay.
  EXPECT_EQ(fill_template("(-L.smoothminf(-a, -b, c))", ops), "(-L.smoothminf(-b, -c1, a))");
  EXPECT_EQ(fill_template("abs(a) + ceil(c) * clamp(b, a_, 2a)", ops), "abs(b) + ceil(a) * clamp(c1, a_, 2a)");
  // Text holding no operand letter comes back unchanged.
  EXPECT_EQ(fill_template("0.0", ops), "0.0");
  EXPECT_EQ(fill_template("max(c, 1.192092896e-07)", ops), "max(a, 1.192092896e-07)");
}

TEST(MathNode, TablesAndTemplates) {
  // The table sizes are pinned, so adding an operation or a library dependency must update these
  // counts.
  EXPECT_EQ(MATH().size(), 41u);
  EXPECT_EQ(MATH_DEPS().size(), 14u);
  EXPECT_EQ(VMATH().size(), 30u);
  EXPECT_EQ(VMATH_DEPS().size(), 11u);
  struct Case {
    Json props;
    std::string expr;
    std::set<std::string> need;
  };
  // With no props the operation is ADD. use_clamp wraps the whole expression in saturate.
  // SMOOTH_MAX negates both the arguments and the result of smoothminf. An unknown operation
  // becomes 0.0, still clamped when asked.
  const Case cases[] = {
      {Json::object(), "v1 + v2", {}},
      {{{"operation", "SMOOTH_MAX"}, {"use_clamp", true}}, "saturate((-L.smoothminf(-v1, -v2, v3)))", {"smoothminf"}},
      {{{"operation", "SNAP"}}, "(floor(L.safe_divide(v1, v2)) * v2)", {"safe_divide"}},
      {{{"operation", "COMPARE"}, {"use_clamp", false}},
       "(((v1 == v2) || (abs(v1 - v2) <= max(v3, 1.192092896e-07))) ? 1.0 : 0.0)", {}},
      {{{"operation", "NEWER_OP"}, {"use_clamp", true}}, "saturate(0.0)", {}},
  };
  for (const auto& c : cases) {
    // Parameters are on here, so the operands are read from the P_M__ names.
    auto t = fx::translate(fx::tree(Json::array({math_node(c.props)}), Json::object()), "M");
    EXPECT_EQ(t.outs["Value"], c.expr) << c.props;
    EXPECT_EQ(t.need, c.need) << c.props;
    // All three operands are always declared, whatever the operation reads.
    EXPECT_THAT(t.lines, ElementsAre("  float v1 = P_M__Value;", "  float v2 = P_M__Value_001;",
                                     "  float v3 = P_M__Value_002;"))
        << c.props;
  }
  // Missing second and third sockets read as 0.0; a missing first one is an error.
  Json only_a = fx::node("M", "ShaderNodeMath", {{"Value", fx::sock("VALUE", 2.0)}});
  // With parameters off, the one given socket is inlined as 2.0 and the absent ones as 0.0.
  auto t = fx::translate(fx::tree(Json::array({only_a}), Json::object()), "M", false);
  EXPECT_THAT(t.lines, ElementsAre("  float v1 = 2.0;", "  float v2 = 0.0;", "  float v3 = 0.0;"));
  Json none = math_node(Json::object(), false);
  try {
    fx::translate(fx::tree(Json::array({none}), Json::object()), "M");
    ADD_FAILURE() << "no error";
  } catch (const Unsupported& e) {
    EXPECT_STREQ(e.what(), "ShaderNodeMath: no input Value");
  }
}

// Runs each listed operation on six points and compares it with a C++ reference. B is 0 at index 1
// to reach the guarded division, A equals B at index 3 for the comparisons, and C is 0 at indices
// 2 and 3 for smooth min's degenerate case.
TEST(MathNode, EveryOperationComputesOnTheHarness) {
  const std::vector<float> A = {-2.5f, -0.3f, 0.0f, 0.7f, 3.2f, 9.0f};
  const std::vector<float> B = {2.0f, 0.0f, 0.5f, 0.7f, -1.5f, 2.0f};
  const std::vector<float> C = {0.5f, 0.25f, 0.0f, 0.0f, 1.0f, 0.1f};
  // A zero step gives 0, matching the L.safe_divide in the SNAP template.
  auto snap = [](float a, float b) { return b == 0.0f ? 0.0f : std::floor(a / b) * b; };
  // Wraps v into the range from mn up to mx. For example A = 9, B = 2, C = 0.1 gives a range of
  // 1.9, floor(8.9 / 1.9) = 4 and 9 − 7.6 = 1.4. An empty range returns mn.
  auto wrap = [](float v, float mx, float mn) {
    float r = mx - mn;
    return r == 0.0f ? mn : v - r * std::floor((v - mn) / r);
  };
  // Polynomial smooth minimum that blends only when the operands lie closer than c. For example
  // −2.5 and 2 with c = 0.5 are 4.5 apart, so h = 0 and the result is −2.5. A c of 0 is a plain
  // minimum.
  auto smin = [](float a, float b, float c) {
    if (c == 0.0f) return std::fmin(a, b);
    float h = std::fmax(c - std::fabs(a - b), 0.0f) / c;
    return std::fmin(a, b) - h * h * h * c * (1.0f / 6.0f);
  };
  using F = float (*)(float, float, float);
  struct Case {
    const char* op;
    std::function<float(float, float, float)> f;
  };
  const std::vector<Case> cases = {
      {"ADD", [](float a, float b, float) { return a + b; }},
      {"DIVIDE", [](float a, float b, float) { return b == 0.0f ? 0.0f : a / b; }},
      {"MULTIPLY_ADD", [](float a, float b, float c) { return a * b + c; }},
      {"LESS_THAN", [](float a, float b, float) { return a < b ? 1.0f : 0.0f; }},
      {"TRUNC", [](float a, float, float) { return std::trunc(a); }},
      {"FRACT", [](float a, float, float) { return a - std::floor(a); }},
      {"ROUND", [](float a, float, float) { return std::floor(a + 0.5f); }},
      {"SNAP", [&](float a, float b, float) { return snap(a, b); }},
      {"WRAP", [&](float a, float b, float c) { return wrap(a, b, c); }},
      {"COMPARE", [](float a, float b, float c) { return (a == b || std::fabs(a - b) <= std::fmax(c, 1.192092896e-07f)) ? 1.0f : 0.0f; }},
      {"ARCSINE", [](float a, float, float) { return std::asin(std::fmax(-1.0f, std::fmin(1.0f, a))); }},
      {"SMOOTH_MIN", [&](float a, float b, float c) { return smin(a, b, c); }},
      {"SMOOTH_MAX", [&](float a, float b, float c) { return -smin(-a, -b, c); }},
      {"DEGREES", [](float a, float, float) { return a * 57.29577951f; }},
  };
  (void)sizeof(F);
  for (const auto& c : cases) {
    // Every operation is checked twice, unclamped and clamped, against the same reference.
    for (bool clamp : {false, true}) {
      Json n = math_node({{"operation", c.op}, {"use_clamp", clamp}});
      auto got = fx::eval(Json::array({n}), "M", "Value",
                          {{"P_M__Value", floats(A)}, {"P_M__Value_001", floats(B)}, {"P_M__Value_002", floats(C)}});
      std::vector<float> want;
      for (std::size_t i = 0; i < A.size(); ++i) {
        float v = c.f(A[i], B[i], C[i]);
        if (clamp) v = std::fmax(0.0f, std::fmin(1.0f, v));
        // The scalar output fills all three components of the returned float3, so each expected
        // value is repeated three times.
        want.insert(want.end(), {v, v, v});
      }
      EXPECT_THAT(got, Pointwise(FloatNear(1e-4), want)) << c.op << " clamp " << clamp;
    }
  }
}

// Vector Math node "V" whose first vector is (1, 2, 3), whose other two are zero, and whose Scale
// is 1.0.
Json vmath_node(const std::string& op) {
  return fx::node("V", "ShaderNodeVectorMath",
                  {{"Vector", fx::sock("VECTOR", {1.0, 2.0, 3.0})},
                   {"Vector_001", fx::sock("VECTOR", {0.0, 0.0, 0.0})},
                   {"Vector_002", fx::sock("VECTOR", {0.0, 0.0, 0.0})},
                   {"Scale", fx::sock("VALUE", 1.0)}},
                  {{"operation", op}});
}

// Each operation writes one of the two outputs and leaves the other at its zero constant. An
// unknown operation leaves both at zero. REFRACT also requests safe_normalize for its second
// vector.
TEST(VectorMathNode, KindSelectsTheOutput) {
  struct Case {
    std::string op;
    std::string vector, value;
    std::set<std::string> need;
  };
  const Case cases[] = {
      {"ADD", "v1 + v2", "0.0", {}},
      {"DOT_PRODUCT", "float3(0.0, 0.0, 0.0)", "dot(v1, v2)", {}},
      {"REFRACT", "L.refract3(v1, L.safe_normalize(v2), v4)", "0.0", {"refract3", "safe_normalize"}},
      {"SCALE", "v1 * v4", "0.0", {}},
      {"UNKNOWN", "float3(0.0, 0.0, 0.0)", "0.0", {}},
  };
  for (const auto& c : cases) {
    auto t = fx::translate(fx::tree(Json::array({vmath_node(c.op)}), Json::object()), "V");
    EXPECT_EQ(t.outs["Vector"], c.vector) << c.op;
    EXPECT_EQ(t.outs["Value"], c.value) << c.op;
    EXPECT_EQ(t.need, c.need) << c.op;
    // Four operand statements, v1 to v4, are declared whatever the operation reads.
    EXPECT_EQ(t.lines.size(), 4u) << c.op;
  }
  // Missing optional sockets take their defaults; the first vector is required.
  Json bare = fx::node("V", "ShaderNodeVectorMath", {{"Vector", fx::sock("VECTOR", {1.0, 2.0, 3.0})}});
  // With parameters off, the absent second and third vectors inline as zeros and the Scale as 1.0.
  auto t = fx::translate(fx::tree(Json::array({bare}), Json::object()), "V", false);
  EXPECT_THAT(t.lines, ElementsAre("  float3 v1 = float3(1.0, 2.0, 3.0);", "  float3 v2 = float3(0.0, 0.0, 0.0);",
                                   "  float3 v3 = float3(0.0, 0.0, 0.0);", "  float v4 = 1.0;"));
  Json none = fx::node("V", "ShaderNodeVectorMath", Json::object());
  EXPECT_THROW(fx::translate(fx::tree(Json::array({none}), Json::object()), "V"), Unsupported);
}

TEST(VectorMathNode, OperationsComputeOnTheHarness) {
  using V = std::array<float, 3>;
  // One point. DOT_PRODUCT is 1.5·2 + 0 + 0.25·(−0.5) = 2.875, and LENGTH of a is √(2.25 + 4 +
  // 0.0625) ≈ 2.5124689. Both are Value outputs, so each fills all three components.
  const V a = {1.5f, -2.0f, 0.25f}, b = {2.0f, 0.0f, -0.5f}, c = {0.0f, 1.0f, 2.0f};
  const float s = 2.5f;
  struct Case {
    const char* op;
    const char* out;
    std::vector<float> want;
  };
  // CROSS_PRODUCT gives x = (−2)(−0.5) − 0.25·0 = 1 and z = 1.5·0 − (−2)(2) = 4. DIVIDE and SNAP
  // give 0 where b is 0. SNAP's z is floor(0.25 / −0.5) · (−0.5) = 0.5.
  const Case cases[] = {
      {"ADD", "Vector", {3.5f, -2.0f, -0.25f}},
      {"DIVIDE", "Vector", {0.75f, 0.0f, -0.5f}},
      {"SNAP", "Vector", {0.0f, 0.0f, 0.5f}},
      {"MULTIPLY_ADD", "Vector", {3.0f, 1.0f, 1.875f}},
      {"SCALE", "Vector", {3.75f, -5.0f, 0.625f}},
      {"CROSS_PRODUCT", "Vector", {1.0f, 1.25f, 4.0f}},
      {"DOT_PRODUCT", "Value", {2.875f, 2.875f, 2.875f}},
      {"LENGTH", "Value", {2.5124689f, 2.5124689f, 2.5124689f}},
      {"DOT_PRODUCT", "Vector", {0.0f, 0.0f, 0.0f}},
      {"FRACTION", "Vector", {0.5f, 0.0f, 0.25f}},
  };
  for (const auto& k : cases) {
    Json n = vmath_node(k.op);
    auto got = fx::eval(Json::array({n}), "V", k.out,
                        {{"P_V__Vector", floats({a[0], a[1], a[2], 0})},
                         {"P_V__Vector_001", floats({b[0], b[1], b[2], 0})},
                         {"P_V__Vector_002", floats({c[0], c[1], c[2], 0})},
                         {"P_V__Scale", floats({s})}});
    EXPECT_THAT(got, Pointwise(FloatNear(1e-5), k.want)) << k.op << " " << k.out;
  }
}

}  // namespace
