// The Color Ramp node: its chain of statements, parameters, warnings and numbers.
#include "shader_test.hpp"

#include "node_eval.hpp"
#include "shader_compiler/translators.hpp"

namespace {

// Wraps a ValToRGB node (Fac constant 0.5) with the ramp block its translator reads: stops as
// [position, RGBA] pairs, an interpolation and a colour mode; the id defaults to R.
Json ramp_node(const Json& stops, const std::string& interp, const std::string& mode, const std::string& id = "R") {
  Json n = fx::node(id, "ShaderNodeValToRGB", {{"Fac", fx::sock("VALUE", 0.5)}});
  n["ramp"] = {{"stops", stops}, {"interp", interp}, {"mode", mode}};
  return n;
}

// Two stops: opaque black at 0 and opaque white at 1.
const Json BLACK_WHITE = Json::array({Json::array({0.0, {0, 0, 0, 1}}), Json::array({1.0, {1, 1, 1, 1}})});

TEST(RampNode, StatementsWarningsAndParameters) {
  Json two = Json::array({Json::array({0.0, {0, 0, 0, 1}}), Json::array({1.0, {1, 0.5, 0, 1}})});
  auto t = fx::translate(fx::tree(Json::array({ramp_node(two, "LINEAR", "RGB")}), Json::object()), "R", false);
  // The chain: the factor, the result seeded with the first stop's colour, a test for reaching the
  // last stop, then one guarded lerp per segment whose divisor is kept at or above 1e-10, so stops
  // at the same position cannot divide by zero.
  EXPECT_THAT(t.lines, ElementsAre("  float v1 = 0.5;", "  float4 rc2 = float4(0.0, 0.0, 0.0, 1.0);",
                                   "  if (v1 >= 1.0) rc2 = float4(1.0, 0.5, 0.0, 1.0);",
                                   "  if (v1 >= 0.0 && v1 < 1.0) rc2 = lerp(float4(0.0, 0.0, 0.0, 1.0), float4(1.0, 0.5, 0.0, "
                                   "1.0), saturate((v1 - 0.0) / max(1.0 - 0.0, 1e-10)));"));
  // Both outputs read the one float4: Color its rgb part, Alpha its a.
  EXPECT_EQ(t.outs, (std::map<std::string, std::string>{{"Color", "rc2.rgb"}, {"Alpha", "rc2.a"}}));
  EXPECT_TRUE(t.need.empty());

  struct Case {
    std::string interp, mode;
    std::size_t stops;
    std::set<std::string> need;
    bool warns;
  };
  // HSV and HSL ask for their conversion helpers except under CONSTANT; only B_SPLINE warns; an
  // unknown interpolation and a lower-case mode pass with no warning and no helper.
  const Case cases[] = {
      {"CONSTANT", "HSV", 2, {}, false},
      {"EASE", "HSL", 2, {"rgb_to_hsl", "hsl_to_rgb"}, false},
      {"LINEAR", "HSV", 3, {"rgb_to_hsv", "hsv_to_rgb"}, false},
      {"B_SPLINE", "RGB", 3, {}, true},
      {"CARDINAL", "RGB", 1, {}, false},
      {"SOMETHING", "rgb", 2, {}, false},
  };
  for (const auto& c : cases) {
    Json stops = Json::array();
    // Stops at 0, 0.5, 1.0 and so on, all opaque black.
    for (std::size_t j = 0; j < c.stops; ++j) stops.push_back(Json::array({0.5 * j, {0, 0, 0, 1}}));
    Json ir = fx::tree(Json::array({ramp_node(stops, c.interp, c.mode, "Color Ramp")}), Json::object());
    Gen g(ir);
    g.node("Color Ramp");
    EXPECT_EQ(g.need, c.need) << c.interp << c.mode;
    // Two lines for the factor and the seed, plus the last-stop test and one line per segment: 2
    // stops give 4 lines, 3 give 5; a single stop gives only the 2.
    EXPECT_EQ(g.lines.size(), c.stops == 1 ? 2 : c.stops + 2) << c.interp << c.mode;
    if (c.warns)
      EXPECT_THAT(g.warnings, ElementsAre("Color Ramp: Color Ramp B_SPLINE interpolation is evaluated as linear"));
    else
      EXPECT_TRUE(g.warnings.empty()) << c.interp;
    // Positions then colours, each a parameter of its own; colours are read as whole float4 values.
    Json params = g.params.take();
    // The space in the id becomes an underscore in parameter names, and the factor is the first
    // parameter.
    EXPECT_EQ(params.begin().key(), "P_Color_Ramp__Fac");
    EXPECT_EQ(params.size(), 1 + 2 * c.stops);
    EXPECT_EQ(params["P_Color_Ramp__stop0_col"].dump(), R"(["vector",[0,0,0,1]])");
    EXPECT_EQ(params["P_Color_Ramp__stop0_pos"].dump(), R"(["scalar",0.0])");
    // With parameters on, the seed colour is read from the first stop's colour parameter instead
    // of a literal.
    EXPECT_EQ(g.lines[1], "  float4 rc2 = P_Color_Ramp__stop0_col;");
  }
  // No stops: an index error once the factor is declared.
  EXPECT_THROW(fx::translate(fx::tree(Json::array({ramp_node(Json::array(), "LINEAR", "RGB")}), Json::object()), "R"),
               IndexError);
  // A ValToRGB node with no ramp block at all.
  Json no_ramp = fx::node("R", "ShaderNodeValToRGB", {{"Fac", fx::sock("VALUE", 0.5)}});
  EXPECT_THROW(fx::translate(fx::tree(Json::array({no_ramp}), Json::object()), "R"), KeyError);
}

TEST(RampNode, NumbersOnTheHarness) {
  struct Case {
    Json stops;
    std::string interp, mode;
    std::vector<float> fac;
    std::vector<float> want;  // rgb per factor
  };
  const Json red_blue = Json::array({Json::array({0.0, {1, 0, 0, 0}}), Json::array({1.0, {0, 0, 1, 1}})});
  const Json red_blue_half = Json::array({Json::array({0.0, {1, 0, 0, 1}}), Json::array({0.5, {0, 0, 1, 1}})});
  const Json same = Json::array({Json::array({0.5, {1, 0, 0, 1}}), Json::array({0.5, {0, 0, 1, 1}})});
  const Json inner = Json::array({Json::array({0.2, {1, 0, 0, 1}}), Json::array({0.8, {0, 0, 1, 1}})});
  // EASE at 0.25 gives 3t^2 - 2t^3 = 0.1875 - 0.03125 = 0.15625. With inner, 0.5 lies halfway
  // between 0.2 and 0.8, so half red and half blue; with both stops at 0.5, 0.49 keeps the seed
  // and 0.5 takes the last stop.
  const Case cases[] = {
      {BLACK_WHITE, "LINEAR", "RGB", {0.25f}, {0.25f, 0.25f, 0.25f}},
      {BLACK_WHITE, "EASE", "RGB", {0.25f}, {0.15625f, 0.15625f, 0.15625f}},
      {red_blue_half, "CONSTANT", "RGB", {-0.1f, 0.49f, 0.5f, 1.0f}, {1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1}},
      {inner, "LINEAR", "RGB", {0.1f, 0.9f, 0.5f}, {1, 0, 0, 0, 0, 1, 0.5f, 0, 0.5f}},
      {same, "LINEAR", "RGB", {0.49f, 0.5f}, {1, 0, 0, 0, 0, 1}},
      {red_blue, "LINEAR", "HSV", {0.5f}, {0, 1, 0}},
      {red_blue, "LINEAR", "HSL", {0.5f}, {0, 1, 0}},
  };
  // Halfway from red to blue under HSV or HSL lands on pure green (0, 1, 0), not on the RGB
  // midpoint.
  for (const auto& c : cases) {
    Json n = ramp_node(c.stops, c.interp, c.mode);
    hlsl_harness::Values in = {{"P_R__Fac", floats(c.fac)}};
    EXPECT_THAT(fx::eval(Json::array({n}), "R", "Color", in), Pointwise(FloatNear(1e-5), c.want))
        << c.interp << " " << c.mode << " " << c.stops;
  }
  // Alpha is always linear.
  Json n = ramp_node(red_blue, "LINEAR", "HSV");
  // Alphas 0 and 1 give 0.5 halfway even under HSV; the scalar output comes back as three equal
  // floats.
  EXPECT_THAT(fx::eval(Json::array({n}), "R", "Alpha", {{"P_R__Fac", floats({0.5f})}}),
              Pointwise(FloatNear(1e-5), std::vector<float>{0.5f, 0.5f, 0.5f}));
}

}  // namespace
