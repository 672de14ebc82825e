// Mapping and Vector Rotate: the library call each makes, and its numbers.
#include "shader_test.hpp"

#include "node_eval.hpp"
#include "shader_compiler/translators.hpp"

namespace {

// Each node is translated alone with parameters off, so every socket shows up as a literal.
// Mapping calls take the mode, then Vector, Location, Rotation and Scale, and vector_type VECTOR
// gives mode 2 where an absent type gives 0. Vector Rotate calls take the mode (EULER_XYZ 4,
// absent 0), the invert flag as 0 or 1, then the vectors, with the Angle sixth. Absent sockets
// default to zeros, except the Axis, which is (0, 0, 1).
TEST(MappingNodes, CallsAndDefaults) {
  Json z = Json::array({0, 0, 0});
  struct Case {
    Json node;
    std::string expr;
  };
  const Case cases[] = {
      {fx::node("M", "ShaderNodeMapping",
                {{"Vector", fx::sock("VECTOR", z)}, {"Rotation", fx::sock("VECTOR", z)}, {"Scale", fx::sock("VECTOR", {1, 1, 1})}},
                {{"vector_type", "VECTOR"}}),
       "L.mapping(2, float3(0.0, 0.0, 0.0), float3(0.0, 0.0, 0.0), float3(0.0, 0.0, 0.0), float3(1.0, 1.0, 1.0))"},
      {fx::node("M", "ShaderNodeMapping",
                {{"Location", fx::sock("VECTOR", {1, 2, 3})}, {"Vector", fx::sock("VECTOR", z)},
                 {"Rotation", fx::sock("VECTOR", z)}, {"Scale", fx::sock("VECTOR", {1, 1, 1})}}),
       "L.mapping(0, float3(0.0, 0.0, 0.0), float3(1.0, 2.0, 3.0), float3(0.0, 0.0, 0.0), float3(1.0, 1.0, 1.0))"},
      {fx::node("M", "ShaderNodeVectorRotate", {{"Vector", fx::sock("VECTOR", z)}}, {{"rotation_type", "EULER_XYZ"}}),
       "L.vector_rotate(4, 0, float3(0.0, 0.0, 0.0), float3(0.0, 0.0, 0.0), float3(0.0, 0.0, 1.0), 0.0, float3(0.0, 0.0, 0.0))"},
      {fx::node("M", "ShaderNodeVectorRotate", {{"Vector", fx::sock("VECTOR", z)}, {"Angle", fx::sock("VALUE", 1.5)}},
                {{"invert", true}}),
       "L.vector_rotate(0, 1, float3(0.0, 0.0, 0.0), float3(0.0, 0.0, 0.0), float3(0.0, 0.0, 1.0), 1.5, float3(0.0, 0.0, 0.0))"},
  };
  for (const auto& c : cases) {
    auto t = fx::translate(fx::tree(Json::array({c.node}), Json::object()), "M", false);
    // Neither node emits a statement: the whole library call is the Vector output's expression.
    EXPECT_TRUE(t.lines.empty());
    EXPECT_EQ(t.outs["Vector"], c.expr) << c.node;
    // Exactly one library function is requested per node, the one it calls.
    EXPECT_EQ(t.need.size(), 1u);
  }
  // A mode outside the table ends the compilation with a lookup error.
  Json bad = fx::node("M", "ShaderNodeVectorRotate", {{"Vector", fx::sock("VECTOR", z)}}, {{"rotation_type", "EULER_ZYX"}});
  EXPECT_THROW(fx::translate(fx::tree(Json::array({bad}), Json::object()), "M"), KeyError);
  // Scale is required where Location is not: without it a Mapping node is rejected as unsupported
  // rather than given a default.
  Json no_scale = fx::node("M", "ShaderNodeMapping", {{"Vector", fx::sock("VECTOR", z)}, {"Rotation", fx::sock("VECTOR", z)}});
  EXPECT_THROW(fx::translate(fx::tree(Json::array({no_scale}), Json::object()), "M"), Unsupported);
}

// TEXTURE mapping applies the inverse transform. With zero rotation it is (Vector − Location) /
// Scale, so (3 − 1) / 2 = 1 on x and 0 elsewhere.
TEST(MappingNodes, NumbersOnTheHarness) {
  Json z = Json::array({0, 0, 0});
  Json tex = fx::node("M", "ShaderNodeMapping",
                      {{"Location", fx::sock("VECTOR", z)}, {"Vector", fx::sock("VECTOR", z)},
                       {"Rotation", fx::sock("VECTOR", z)}, {"Scale", fx::sock("VECTOR", z)}},
                      {{"vector_type", "TEXTURE"}});
  // Vector parameters carry four floats for the single point, the last 0, while the returned
  // float3 has three.
  auto got = fx::eval(Json::array({tex}), "M", "Vector",
                      {{"P_M__Location", floats({1, 0, 0, 0})}, {"P_M__Vector", floats({3, 0, 0, 0})},
                       {"P_M__Rotation", floats({0, 0, 0, 0})}, {"P_M__Scale", floats({2, 2, 2, 0})}});
  EXPECT_THAT(got, Pointwise(FloatNear(1e-5), std::vector<float>{1, 0, 0}));
  struct Case {
    std::string type;
    std::vector<float> axis, want;
  };
  // Z_AXIS ignores the Axis input: (1, 0, 0) turned a quarter turn gives (0, 1, 0) even with Axis
  // (1, 0, 0). AXIS_ANGLE with a zero axis leaves the vector as it was, and the non-unit axis (0,
  // 0, 2) turns it as z would.
  const Case cases[] = {
      {"Z_AXIS", {1, 0, 0, 0}, {0, 1, 0}},
      {"AXIS_ANGLE", {0, 0, 0, 0}, {1, 0, 0}},
      {"AXIS_ANGLE", {0, 0, 2, 0}, {0, 1, 0}},
  };
  for (const auto& c : cases) {
    Json rot = fx::node("M", "ShaderNodeVectorRotate",
                        {{"Vector", fx::sock("VECTOR", z)}, {"Center", fx::sock("VECTOR", z)}, {"Axis", fx::sock("VECTOR", z)},
                         {"Angle", fx::sock("VALUE", 0.0)}},
                        {{"rotation_type", c.type}});
    // The Angle parameter of about π/2 overrides the socket's 0.0, so every case is a quarter
    // turn.
    got = fx::eval(Json::array({rot}), "M", "Vector",
                   {{"P_M__Vector", floats({1, 0, 0, 0})}, {"P_M__Center", floats({0, 0, 0, 0})},
                    {"P_M__Axis", floats(c.axis)}, {"P_M__Angle", floats({1.5707963f})}});
    EXPECT_THAT(got, Pointwise(FloatNear(1e-5), c.want)) << c.type;
  }
}

}  // namespace
