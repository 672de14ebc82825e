// Normal Map, Bump, Displacement and Vector Displacement nodes, the bump from the displacement
// output for every method, and the cap on the size of one program.
#include <cmath>

#include "shader_test.hpp"

#include "node_eval.hpp"
#include "reference_points.hpp"
#include "shader_compiler/translators_surface.hpp"

namespace {

// A flat plane z = 0 seen from 5 m above: every input a bump or a normal reads, one point.
const hlsl_harness::Values PLANE = {
    {"wpos", floats({30, -20, 0})},   {"wpcr", floats({30, -20, -500})}, {"lpos", floats({30, -20, 0})},
    {"cnorm", floats({0, 0, 1})},     {"vnorm", floats({0, 0, 1})},      {"camvec", floats({0, 0, 1})},
    {"tsign", floats({1})},           {"cpos", floats({30, -20, 500})},  {"vaxx", floats({1, 0, 0})},
    {"vaxy", floats({0, -1, 0})},     {"vaxz", floats({0, 0, -1})},      {"thfov", floats({0.36f, 0.27f})},
    {"vsz", floats({640, 480})},      {"wpcr_dx", floats({1, 0, 0})},    {"wpcr_dy", floats({0, -1, 0})},
    {"oax", floats({1, 0, 0})},       {"oay", floats({0, 1, 0})},       {"oaz", floats({0, 0, 1})},
    {"ttan", floats({1, 0, 0})},      {"tbit", floats({0, 1, 0})},       {"opos", floats({0, 0, 0})},
};

// Runs a compiled program on the plane with the parameters given (the rest at their defaults).
hlsl_harness::Outputs on_plane(const Json& res, const hlsl_harness::Values& params = {}) {
  // Only inputs the kernel declares are taken from PLANE, and a PLANE value replaces a parameter
  // of the same name, so the plane geometry cannot be changed through params.
  auto k = hlsl_harness::compiled_kernel(res);
  hlsl_harness::Values in = params;
  for (const auto& v : k.inputs)
    if (PLANE.count(v.name)) in[v.name] = PLANE.at(v.name);
  return hlsl_harness::run(k, in);
}

// Height = dot(world position, (gx, gy, 0)): a slope of gx along x and gy along y.
Json slope_nodes(const std::string& bump_id, const Json& bump_in, const Json& props = Json::object()) {
  Json in = bump_in;
  // Height is always linked to H, whatever bump_in holds, and H's stored second vector is (0, 0,
  // 0), so the tests set the slope at run time through the P_H__Vector_001 parameter.
  in["Height"] = fx::linked("VALUE", "H", "Value");
  return Json::array({fx::node(bump_id, "ShaderNodeBump", in, props),
                      fx::node("H", "ShaderNodeVectorMath",
                               {{"Vector", fx::linked("VECTOR", "Geo", "Position")}, {"Vector_001", fx::sock("VECTOR", {0, 0, 0})}},
                               {{"operation", "DOT_PRODUCT"}}),
                      fx::node("Geo", "ShaderNodeNewGeometry")});
}

// The Normal socket is left unlinked, so a bump built from these sockets starts from the input
// normal, as the statements test shows.
Json bump_sockets(double strength, double distance) {
  return {{"Strength", fx::sock("VALUE", strength)}, {"Distance", fx::sock("VALUE", distance)},
          {"Normal", fx::sock("VECTOR", {0, 0, 0})}};
}

TEST(BumpNodes, BumpedPlaneTiltsTheWayTheHeightSlopes) {
  struct Case {
    const char* label;
    float gx, gy, strength, distance;
    bool invert;
    std::vector<float> normal;
  };
  // For slope (1, 0) with strength and distance 1 the tilted normal is (-1, 0, 1) normalised, so
  // each component is r, about 0.7071; for slope (0, 1) at distance 0.5 it is (0, -0.5, 1), whose
  // length is sqrt(1.25), hence q, about 0.8944.
  const float r = 1 / std::sqrt(2.0f), q = 1 / std::sqrt(1.25f);
  const Case cases[] = {
      {"up along x", 1, 0, 1, 1, false, {-r, 0, r}},
      {"up along y, half distance", 0, 1, 1, 0.5f, false, {0, -0.5f * q, q}},
      {"inverted", 1, 0, 1, 1, true, {r, 0, r}},
      {"strength 0", 1, 0, 0, 1, false, {0, 0, 1}},
      {"negative strength counts as 0", 1, 0, -2, 1, false, {0, 0, 1}},
      {"flat height", 0, 0, 1, 1, false, {0, 0, 1}},
  };
  for (const auto& c : cases) {
    Json props = c.invert ? Json{{"invert", true}} : Json::object();
    // The stored Strength and Distance of 1 are overridden by the P_B__ parameters passed to
    // on_plane, but invert is a node property, so each case compiles its own program.
    Json ir = fx::tree(slope_nodes("B", bump_sockets(1, 1), props), {{"surface", Json::array({"B", "Normal"})}});
    Json res = compile(ir, "emission");
    auto out = on_plane(res, {{"P_H__Vector_001", floats({c.gx, c.gy, 0, 0})},
                              {"P_B__Strength", floats({c.strength})},
                              {"P_B__Distance", floats({c.distance})}});
    EXPECT_THAT(out.floats("return"), Pointwise(FloatNear(2e-4f), c.normal)) << c.label;
  }
}

TEST(BumpNodes, BumpStatementsAndFilterWidth) {
  // An unlinked height: the input normal, with Strength and Distance still declared, no library.
  Json b = fx::node("B", "ShaderNodeBump", bump_sockets(0.5, 2), {{"invert", 1}});
  auto t = fx::translate(fx::tree(Json::array({b}), Json::object()), "B", false);
  // Strength is clamped at zero with max, Distance is negated in place because invert is set, and
  // the normal flips the y of cnorm and is multiplied by -1 where tsign is negative.
  EXPECT_THAT(t.lines, ElementsAre("  float3 v1 = (normalize(float3(cnorm.x, -cnorm.y, cnorm.z)) * ((tsign < 0.0) ? -1.0 : 1.0));",
                                   "  float v2 = max(0.5, 0.0);", "  float v3 = 2.0;", "  v3 = -v3;"));
  EXPECT_EQ(t.outs["Normal"], "v1");
  // With no linked height, nothing from the library is requested.
  EXPECT_TRUE(t.need.empty());
  // The filter width is the stored number, even on a linked socket; 0.1 without a value.
  for (auto [fw, lit] : {std::pair{Json(0.25), "0.25"}, {Json(nullptr), "0.1"}, {Json(0), "0.0"}}) {
    Json in = bump_sockets(1, 1);
    // The socket carries both a value and a link, to show that the stored value, not the linked
    // one, becomes the filter width; a null value falls back to 0.1 and 0 prints as 0.0.
    in["Filter Width"] = {{"t", "VALUE"}, {"v", fw}, {"link", fx::link("H", "Value")}};
    Json ir = fx::tree(slope_nodes("B", in), {{"surface", Json::array({"B", "Normal"})}});
    Gen g(ir, "emission", false);
    g.node("B");
    EXPECT_THAT(g.lines, testing::Contains(HasSubstr(std::string(" * ") + lit + ";"))) << fw;  // w = TA * fw
  }
  // A zero filter width samples the same point three times: no bump at all.
  Json in = bump_sockets(1, 1);
  // With width 0 all three samples read the same height, so even a slope of 1 leaves the normal at
  // (0, 0, 1).
  in["Filter Width"] = fx::sock("VALUE", 0.0);
  Json res = compile(fx::tree(slope_nodes("B", in), {{"surface", Json::array({"B", "Normal"})}}), "emission");
  EXPECT_THAT(on_plane(res, {{"P_H__Vector_001", floats({1, 0, 0, 0})}}).floats("return"),
              Pointwise(FloatNear(1e-6f), {0, 0, 1}));
  // The height sub-tree is emitted three times (two offsets, then the shading point), each copy
  // with its own names, and the first two shifted.
  Json ir = fx::tree(slope_nodes("B", bump_sockets(1, 1)), {{"surface", Json::array({"B", "Normal"})}});
  Gen g(ir, "emission", false);
  g.node("B");
  std::vector<std::string> positions;
  // Each emitted copy of the Position output carries this exact text, so counting these lines
  // counts the copies of the height sub-tree.
  for (const auto& l : g.lines)
    if (l.find("(float3(wpos.x, -wpos.y, wpos.z) * 0.01)") != std::string::npos) positions.emplace_back(l);
  ASSERT_EQ(positions.size(), 3u);
  // The first two copies add an offset variable to the position; the third, the shading point,
  // ends without one.
  EXPECT_THAT(positions[0], HasSubstr("* 0.01) + v"));
  EXPECT_THAT(positions[1], HasSubstr("* 0.01) + v"));
  EXPECT_THAT(positions[2], testing::EndsWith("* 0.01);"));
}

TEST(BumpNodes, DisplacementMethodsCompileEndToEnd) {
  const Json height = fx::node("Tex", "ShaderNodeTexGradient", {{"Vector", fx::sock("VECTOR", {0, 0, 0})}}, {{"gradient_type", "LINEAR"}});
  Json disp = fx::node("D", "ShaderNodeDisplacement",
                       {{"Height", fx::linked("VALUE", "Tex", "Fac")}, {"Midlevel", fx::sock("VALUE", 0.5)},
                        {"Scale", fx::sock("VALUE", 0.2)}, {"Normal", fx::sock("VECTOR", {0, 0, 0})}},
                       {{"space", "OBJECT"}});
  Json vdisp = fx::node("D", "ShaderNodeVectorDisplacement",
                        {{"Vector", fx::linked("VECTOR", "Tex", "Color")}, {"Midlevel", fx::sock("VALUE", 0.0)},
                         {"Scale", fx::sock("VALUE", 1.0)}});
  Json surface = fx::node("S", "ShaderNodeBsdfDiffuse", {{"Color", fx::sock("RGBA", {0.5, 0.5, 0.5, 1})}});
  // Two displacement node kinds by three methods give six compiled programs, each checked
  // separately.
  for (const Json& d : {disp, vdisp})
    for (const char* method : {"BUMP", "DISPLACEMENT", "BOTH"}) {
      std::string label = d["type"].get<std::string>() + " " + method;
      Json ir = fx::tree(Json::array({surface, d, height}),
                         {{"surface", Json::array({"S", "BSDF"})}, {"displacement", Json::array({"D", "Displacement"})}},
                         {{"displacement", method}});
      Json res = compile(ir);
      EXPECT_EQ(fx::hlsl_check(res["code"], res["inputs"], res["outputs"]), "") << label;
      // The bump from displacement runs for every method, in object space unless it is BUMP.
      const std::string code = res["code"];
      EXPECT_THAT(code, HasSubstr("L.bump_dp(")) << label;
      // The object-to-world conversion of the bumped normal appears exactly when the method is not
      // BUMP.
      EXPECT_EQ(code.find("L.n_obj_to_world(") != std::string::npos, std::string(method) != "BUMP") << label;
      // BUMP yields no separate displacement program; DISPLACEMENT and BOTH each yield one,
      // returning a single float.
      EXPECT_EQ(res["displacement"].is_null(), std::string(method) == "BUMP") << label;
      if (res["displacement"].is_null()) continue;
      EXPECT_EQ(fx::hlsl_check(res["displacement"]["code"], res["displacement"]["inputs"], Json::array(), "float"), "")
          << label;
      // A Displacement node with stored midlevel and scale sizes the range; a vector one cannot.
      bool sized = d["type"] == "ShaderNodeDisplacement";
      // The expected magnitudes and warning counts are the compiler's results for these stored
      // values: the vector node gets 100 and one warning.
      EXPECT_EQ(res["displacement"]["magnitude"].get<double>(), sized ? 32.0 : 100.0) << label;
      EXPECT_EQ(res["warnings"].size(), sized ? 0u : 1u) << label;
    }
}

TEST(BumpNodes, DisplacementVectors) {
  // On the plane with an object scaled by 2 on every axis: object space doubles the length.
  hlsl_harness::Values scaled = {{"oax", floats({2, 0, 0})}, {"oay", floats({0, 2, 0})}, {"oaz", floats({0, 0, 2})}};
  struct Case {
    const char* label;
    Json node;
    const char* out_param;
    std::vector<float> param, want;
  };
  auto disp = [](const char* space) {
    return fx::node("D", "ShaderNodeDisplacement",
                    {{"Height", fx::sock("VALUE", 0.0)}, {"Midlevel", fx::sock("VALUE", 0.5)}, {"Scale", fx::sock("VALUE", 1.0)},
                     {"Normal", fx::sock("VECTOR", {0, 0, 0})}},
                    {{"space", space}});
  };
  auto vdisp = [](const char* space) {
    return fx::node("D", "ShaderNodeVectorDisplacement",
                    {{"Vector", fx::sock("VECTOR", {0, 0, 0})}, {"Midlevel", fx::sock("VALUE", 0.0)}, {"Scale", fx::sock("VALUE", 1.0)}},
                    {{"space", space}});
  };
  // Height 1.5 at midlevel 0.5 and scale 1 gives (1.5 - 0.5) * 1 = 1 along the normal (0, 0, 1):
  // (0, 0, 2) in object space with the doubled axes, (0, 0, 1) in world space; height 0.5 gives
  // zero.
  const Case cases[] = {
      {"height at midlevel", disp("OBJECT"), "P_D__Height", {0.5f}, {0, 0, 0}},
      {"object space, scale 2", disp("OBJECT"), "P_D__Height", {1.5f}, {0, 0, 2}},
      {"world space ignores scale", disp("WORLD"), "P_D__Height", {1.5f}, {0, 0, 1}},
      {"tangent y is the normal", vdisp("TANGENT"), "P_D__Vector", {0, 1, 0, 0}, {0, 0, 2}},
      {"tangent x is the tangent", vdisp("TANGENT"), "P_D__Vector", {1, 0, 0, 0}, {2, 0, 0}},
      {"tangent z is the bitangent", vdisp("TANGENT"), "P_D__Vector", {0, 0, 1, 0}, {0, 2, 0}},
      {"object space", vdisp("OBJECT"), "P_D__Vector", {0, 0, 1, 0}, {0, 0, 2}},
      {"other space is object", vdisp("SIDEWAYS"), "P_D__Vector", {1, 0, 0, 0}, {2, 0, 0}},
      {"world space", vdisp("WORLD"), "P_D__Vector", {1, 0, 0, 0}, {1, 0, 0}},
  };
  for (const auto& c : cases) {
    Json res = compile(fx::tree(Json::array({c.node}), {{"surface", Json::array({"D", "Displacement"})}}), "emission");
    hlsl_harness::Values in = {{c.out_param, floats(c.param)}};
    auto k = hlsl_harness::compiled_kernel(res);
    // The scaled axes take precedence over PLANE; any other declared input still comes from the
    // plane.
    for (const auto& v : k.inputs)
      if (scaled.count(v.name)) in[v.name] = scaled.at(v.name);
      else if (PLANE.count(v.name)) in[v.name] = PLANE.at(v.name);
    EXPECT_THAT(hlsl_harness::run(k, in).floats("return"), Pointwise(FloatNear(1e-5f), c.want)) << c.label;
  }
}

TEST(BumpNodes, NormalMapSpaces) {
  struct Case {
    const char* label;
    const char* space;
    const char* convention;
    std::vector<float> colour;
    float strength;
    std::vector<float> want;
  };
  const float r = 1 / std::sqrt(2.0f);
  // Colours decode as 2c - 1, so (0.5, 0.5, 1) is (0, 0, 1) and (1, 0.5, 0.5) is (1, 0, 0); at
  // strength 0.5 in world space that gives (r, 0, r), the normalised halfway point towards the
  // plane normal.
  const Case cases[] = {
      {"tangent, flat colour", "TANGENT", "", {0.5f, 0.5f, 1}, 1, {0, 0, 1}},
      {"tangent, strength 0", "TANGENT", "", {1, 0.5f, 0.5f}, 0, {0, 0, 1}},
      {"tangent, along the tangent", "TANGENT", "", {1, 0.5f, 0.5f}, 1, {1, 0, 0}},
      {"tangent, DirectX green", "TANGENT", "DIRECTX", {0.5f, 1, 0.5f}, 1, {0, -1, 0}},
      {"world, strength 0.5", "WORLD", "", {1, 0.5f, 0.5f}, 0.5f, {r, 0, r}},
      {"world, negative strength", "WORLD", "", {1, 0.5f, 0.5f}, -1, {0, 0, 1}},
      {"world, zero vector falls back", "WORLD", "", {0.5f, 0.5f, 0.5f}, 1, {0, 0, 1}},
      {"blender world with DirectX", "BLENDER_WORLD", "DIRECTX", {0.5f, 1, 0.5f}, 1, {0, 1, 0}},
      {"blender world flips z", "BLENDER_WORLD", "", {0.5f, 0.5f, 0}, 1, {0, 0, 1}},
      {"unknown space decodes as world", "NOPE", "", {0.5f, 0.5f, 0}, 1, {0, 0, -1}},
      {"object", "OBJECT", "", {0.5f, 1, 0.5f}, 1, {0, 1, 0}},
  };
  for (const auto& c : cases) {
    Json props = {{"space", c.space}};
    // The convention property is set only for a non-empty convention string.
    if (*c.convention) props["convention"] = c.convention;
    Json n = fx::node("NM", "ShaderNodeNormalMap",
                      {{"Color", fx::sock("RGBA", {0.5, 0.5, 1, 1})}, {"Strength", fx::sock("VALUE", 1.0)}}, props);
    Json res = compile(fx::tree(Json::array({n}), {{"surface", Json::array({"NM", "Normal"})}}), "emission");
    EXPECT_EQ(fx::hlsl_check(res["code"], res["inputs"], res["outputs"]), "") << c.label;
    std::vector<float> colour = c.colour;
    // The Color parameter takes four floats, so an alpha of 1 is appended to the three given
    // channels.
    colour.push_back(1);
    auto out = on_plane(res, {{"P_NM__Color", floats(colour)}, {"P_NM__Strength", floats({c.strength})}});
    EXPECT_THAT(out.floats("return"), Pointwise(FloatNear(1e-5f), c.want)) << c.label;
  }
}

// Bumps nested n deep: each height reads the normal of the bump below it.
Json bump_nest(int n) {
  // Each level's height reads the normal of the whole nest below it, and every bump emits its
  // height sub-tree three times, so the program grows about threefold with each level.
  Json nodes = slope_nodes("B0", bump_sockets(1, 1));
  for (int i = 1; i < n; ++i) {
    std::string b = "B" + std::to_string(i), h = "H" + std::to_string(i);
    Json in = bump_sockets(1, 1);
    in["Height"] = fx::linked("VALUE", h, "Value");
    nodes.push_back(fx::node(b, "ShaderNodeBump", in));
    nodes.push_back(fx::node(h, "ShaderNodeVectorMath",
                             {{"Vector", fx::linked("VECTOR", "B" + std::to_string(i - 1), "Normal")},
                              {"Vector_001", fx::linked("VECTOR", "Geo", "Position")}},
                             {{"operation", "DOT_PRODUCT"}}));
  }
  return fx::tree(nodes, {{"surface", Json::array({"B" + std::to_string(n - 1), "Normal"})}});
}

TEST(BumpNodes, DeepBumpNestHitsTheProgramCap) {
  Json four = compile(bump_nest(4), "emission");
  EXPECT_LT(four["code"].get<std::string>().size(), MAX_PROGRAM_BYTES);
  try {
    // Twelve levels would need roughly three to the twelfth copies of the bottom height, so the
    // compile must throw Unsupported rather than return.
    compile(bump_nest(12), "emission");
    ADD_FAILURE() << "a 12-deep nest compiled";
  } catch (const Unsupported& e) {
    EXPECT_THAT(e.what(), HasSubstr("exceeds 4 MiB"));
  }
}

TEST(BumpNodes, AgreeWithBlender) {
  struct Case {
    const char* name;
    double tolerance;
  };
  // Each named set of reference points is compared, and its worst error must stay under the
  // tolerance; two cases allow 1e-4, the rest 1e-5.
  const Case cases[] = {
      {"bump_linear_s1_d1", 1e-5},       {"bump_linear_s1_d1_invert", 1e-5}, {"bump_linear_s0.5_d0.3", 1e-5},
      {"bump_linear_s1_d1_xf", 1e-5},    {"bump_diag_s0.8_d0.6", 1e-5},      {"bump_quadratic_s1_d1", 1e-5},
      {"bump_noise_s1_d0.1", 1e-4},      {"normalmap_object_const", 1e-5},   {"normalmap_object_const_xf", 1e-5},
      {"normalmap_tangent_const_strength1", 1e-5},
      {"normalmap_tangent_magic", 1e-4}, {"normalmap_world_const", 1e-5},
  };
  for (const auto& c : cases) {
    auto r = refpts::compare(c.name);
    EXPECT_LT(r.worst, c.tolerance) << c.name;
  }
}

}  // namespace
