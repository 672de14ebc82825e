/*
 * Tests the Voronoi translator. It fills a parameter struct field by field, scales the coordinate
 * chosen by dimension, and sets max_distance before calling a library function picked by feature
 * and dimension. Outputs the chosen feature does not produce are bound to zero constants. Bad
 * property values raise KeyError before any statement is emitted.
 */
#include "shader_test.hpp"

#include "shader_compiler/errors.hpp"
#include "texture_fixtures.hpp"

namespace {

// The default node has Scale 5 and a Vector linked to Val, but no other inputs, so every other
// field comes from a translator default.
Json vor(Json props, Json in = {{"Scale", fx::sock("VALUE", 5)}, {"Vector", fx::linked("VECTOR", "Val", "Value")}}) {
  return fx::node("V", "ShaderNodeTexVoronoi", std::move(in), std::move(props));
}

// The defaults clamp detail to [0, 15], roughness and randomness to [0, 1], and smoothness 1/2 to
// [0, 0.5]. max_distance is first zeroed and then recomputed as the distance from the origin to
// 0.5 + 0.5 * randomness. That distance is doubled when feature is 1, which is F2 in the 1D case
// below.
TEST(TexVoronoi, DefaultNodeFillsEveryField) {
  auto r = tx::run(tx::tree(vor(Json::object()), "Distance"), "Distance");
  EXPECT_THAT(r.lines,
              ElementsAre("  KVXVoronoiParams vp1;", "  vp1.feature = 0; vp1.metric = 0; vp1.scale = 5.0;",
                          "  vp1.detail = clamp(0.0, 0.0, 15.0); vp1.roughness = clamp(0.5, 0.0, 1.0); vp1.lacunarity = 2.0;",
                          "  vp1.smoothness = clamp(1.0 / 2.0, 0.0, 0.5); vp1.exponent = 0.5; vp1.randomness = clamp(1.0, 0.0, 1.0);",
                          "  vp1.max_distance = 0.0; vp1.normalize = 0.0;", "  float3 v2 = (((float3)(0.25)) * vp1.scale);",
                          "  vp1.max_distance = L.voronoi_distance3((float3)0.0, (float3)(0.5 + 0.5 * vp1.randomness), vp1) * "
                          "((vp1.feature == 1) ? 2.0 : 1.0);",
                          "  KVXVoronoiOutput v3 = L.fractal_voronoi_x_fx3(vp1, v2);"));
  // The 3D distance helper is needed only for that max_distance line.
  EXPECT_EQ(r.need, (std::set<std::string>{"fractal_voronoi_x_fx3", "voronoi_distance3"}));
  EXPECT_EQ(r.structs, (std::set<std::string>{"KVXVoronoiOutput", "KVXVoronoiParams"}));
  for (auto [o, e] : std::initializer_list<std::pair<const char*, const char*>>{
           {"Distance", "v3.distance"}, {"Color", "v3.color"}, {"Position", "v3.position.xyz"}, {"W", "v3.position.w"},
           {"Radius", "0.0"}})
    EXPECT_EQ(tx::expr(r, "V", o), e) << o;
}

// Every variant shares the five struct-filling lines, so only what follows them is compared. In
// 1D, max_distance has no distance call. Distance to edge drops the F2 doubling. N-sphere radius
// sets no max_distance at all and binds only Radius.
TEST(TexVoronoi, FeatureAndDimensionVariants) {
  struct Case {
    Json props;
    std::vector<std::string> tail;  // from the coordinate on
    std::set<std::string> need;
    std::vector<std::string> outs;  // Distance, Color, Position, W, Radius
  };
  const std::string z3 = "float3(0.0, 0.0, 0.0)";
  for (const Case& c : std::initializer_list<Case>{
           {{{"voronoi_dimensions", "1D"}, {"distance", "MINKOWSKI"}, {"feature", "F2"}, {"normalize", 1}},
            {"  float v2 = (0.0 * vp1.scale);",
             "  vp1.max_distance = (0.5 + 0.5 * vp1.randomness) * ((vp1.feature == 1) ? 2.0 : 1.0);",
             "  KVXVoronoiOutput v3 = L.fractal_voronoi_x_fx1(vp1, v2);"},
            {"fractal_voronoi_x_fx1"},
            {"v3.distance", "v3.color", "v3.position.xyz", "v3.position.w", "0.0"}},
           {{{"voronoi_dimensions", "2D"}, {"feature", "DISTANCE_TO_EDGE"}, {"distance", "CHEBYCHEV"}},
            {"  float2 v2 = ((((float3)(0.25))).xy * vp1.scale);", "  vp1.max_distance = (0.5 + 0.5 * vp1.randomness);",
             "  float v3 = L.fractal_voronoi_distance_to_edge2(vp1, v2);"},
            {"fractal_voronoi_distance_to_edge2"},
            {"v3", z3, z3, "0.0", "0.0"}},
           {{{"voronoi_dimensions", "4D"}, {"feature", "N_SPHERE_RADIUS"}},
            {"  float4 v2 = (float4(((float3)(0.25)), 0.0) * vp1.scale);",
             "  float v3 = L.voronoi_n_sphere_radius4(vp1, v2);"},
            {"voronoi_n_sphere_radius4"},
            {"0.0", z3, z3, "0.0", "v3"}},
       }) {
    auto r = tx::run(tx::tree(vor(c.props), "Distance"), "Distance");
    // This guarantees that begin() + 5 stays within the vector before the slice is taken.
    ASSERT_GE(r.lines.size(), 5u + c.tail.size()) << c.props;
    EXPECT_EQ(std::vector<std::string>(r.lines.begin() + 5, r.lines.end()), c.tail) << c.props;
    EXPECT_EQ(r.need, c.need) << c.props;
    EXPECT_EQ(r.structs.size(), 2u) << c.props;
    std::vector<std::string> outs;
    for (auto o : {"Distance", "Color", "Position", "W", "Radius"}) outs.push_back(tx::expr(r, "V", o));
    EXPECT_EQ(outs, c.outs) << c.props;
  }
  // Metric code of 1D is 0 even for Minkowski; normalize counts by truth value.
  auto r = tx::run(tx::tree(vor({{"voronoi_dimensions", "1D"}, {"distance", "MINKOWSKI"}, {"normalize", "yes"}}), "W"), "W");
  // MINKOWSKI in 1D still prints metric code 0.
  EXPECT_EQ(r.lines[1], "  vp1.feature = 0; vp1.metric = 0; vp1.scale = 5.0;");
  // The string "yes" counts as true and prints as 1.0.
  EXPECT_EQ(r.lines[4], "  vp1.max_distance = 0.0; vp1.normalize = 1.0;");
  // An unknown feature, HAMMING in 1D and a numeric dimension all raise KeyError from output. The
  // empty lines list shows the failure happens before any statement is written.
  for (const Json& bad : {Json{{"feature", "F3"}}, Json{{"voronoi_dimensions", "1D"}, {"distance", "HAMMING"}},
                          Json{{"voronoi_dimensions", 3}}}) {
    Json ir = tx::tree(vor(bad), "Distance");
    Gen g(ir, "emission", false);
    EXPECT_THROW(g.output("V", "Distance"), KeyError) << bad;
    EXPECT_TRUE(g.lines.empty()) << bad;
  }
  // With no input sockets at all the node is Unsupported.
  EXPECT_THROW(tx::run(tx::tree(vor(Json::object(), Json::object()), "Distance"), "Distance"), Unsupported);
}

// Each 2D Minkowski feature variant must pass the GLSL check.
TEST(TexVoronoi, ProgramsCompile) {
  for (const char* f : {"SMOOTH_F1", "DISTANCE_TO_EDGE", "N_SPHERE_RADIUS"}) {
    Json ir = tx::tree(vor({{"feature", f}, {"voronoi_dimensions", "2D"}, {"distance", "MINKOWSKI"}}), "Distance");
    EXPECT_EQ(tx::glsl_ok(ir), "") << f;
  }
}

}  // namespace
