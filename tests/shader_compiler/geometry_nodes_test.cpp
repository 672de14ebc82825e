// Input, geometry, vector transform, Fresnel and Layer Weight nodes: what each emits and registers,
// their numbers on the CPU harness against values worked by hand, and Blender's own values.
#include <cmath>

#include "shader_test.hpp"

#include "node_eval.hpp"
#include "reference_points.hpp"
#include "shader_compiler/translators_surface.hpp"

namespace {

// A tree whose surface reads `out` of `n`, plus a sink reading each of `also` (TestSink is not
// translated: it only marks outputs as read).
Json reading(const Json& n, const std::string& out, const std::vector<std::string>& also = {}) {
  Json nodes = Json::array({n});
  int i = 0;
  // Each sink links one listed output as a VECTOR, so that output is consumed. The surface itself
  // reads out.
  for (const auto& o : also)
    nodes.push_back(fx::node("Sink" + std::to_string(i++), "TestSink", {{"In", fx::linked("VECTOR", n["id"], o)}}));
  return fx::tree(nodes, {{"surface", Json::array({n["id"], out})}});
}

// Names of the Gen's input records, in the order in_order yields them.
std::vector<std::string> input_names(const Gen& g) {
  std::vector<std::string> v;
  for (const auto* e : g.inputs.in_order()) v.push_back(e->first);
  return v;
}

// For each case and each listed output, a tree reads that output with sinks on all the others. It
// is compiled for the emission target with parameters, and its code, inputs and outputs must pass
// hlsl_check. uv_maps is set so that an Attribute named UVAlt resolves to a UV map while Col does
// not.
TEST(GeometryNodes, EveryOutputCompilesUnderGlslang) {
  const Json v3 = Json::array({0.2, 0.3, 0.9});
  struct Case {
    Json node;
    std::vector<std::string> outs;
  };
  const Case cases[] = {
      {fx::node("N", "ShaderNodeTexCoord", {}, {}, {{"Generated", "VECTOR"}}),
       {"Generated", "UV", "Object", "Normal", "Camera", "Window", "Reflection"}},
      {fx::node("N", "ShaderNodeUVMap"), {"UV"}},
      {fx::node("N", "ShaderNodeLightPath", {}, {}, {{"Is Camera Ray", "VALUE"}, {"Ray Depth", "VALUE"}}),
       {"Is Camera Ray", "Ray Depth"}},
      {fx::node("N", "ShaderNodeObjectInfo"), {"Location", "Color", "Alpha", "Object Index", "Material Index", "Random"}},
      {fx::node("N", "ShaderNodeVertexColor"), {"Color", "Alpha"}},
      {fx::node("N", "ShaderNodeAttribute", {}, {{"attribute_name", "UVAlt"}}), {"Color", "Vector", "Fac", "Alpha"}},
      {fx::node("N", "ShaderNodeAttribute", {}, {{"attribute_name", "Col"}}), {"Color", "Vector", "Fac", "Alpha"}},
      {fx::node("N", "ShaderNodeAmbientOcclusion", {{"Color", fx::sock("RGBA", v3)}}), {"Color", "AO"}},
      {fx::node("N", "ShaderNodeBevel"), {"Normal"}},
      {fx::node("N", "ShaderNodeWireframe"), {"Fac"}},
      {fx::node("N", "ShaderNodeCameraData"), {"View Vector", "View Z Depth", "View Distance"}},
      {fx::node("N", "ShaderNodeNormal", {{"Normal", fx::sock("VECTOR", v3)}}), {"Normal", "Dot"}},
      {fx::node("N", "ShaderNodeSqueeze",
                {{"Value", fx::sock("VALUE", 0.5)}, {"Width", fx::sock("VALUE", 1)}, {"Center", fx::sock("VALUE", 0)}}),
       {"Value"}},
      {fx::node("N", "ShaderNodeNewGeometry"),
       {"Position", "Normal", "True Normal", "Incoming", "Tangent", "Backfacing", "Parametric", "Pointiness",
        "Random Per Island"}},
      {fx::node("N", "ShaderNodeTangent", {}, {{"direction_type", "UV_MAP"}}), {"Tangent"}},
      {fx::node("N", "ShaderNodeTangent", {}, {{"axis", "X"}}), {"Tangent"}},
      {fx::node("N", "ShaderNodeFresnel", {{"IOR", fx::sock("VALUE", 1.45)}}), {"Fac"}},
      {fx::node("N", "ShaderNodeLayerWeight", {{"Blend", fx::sock("VALUE", 0.3)}}), {"Fresnel", "Facing"}},
  };
  for (const auto& c : cases) {
    for (const auto& out : c.outs) {
      Json ir = reading(c.node, out, c.outs);
      ir["uv_maps"] = Json::array({"UVMap", "UVAlt"});
      Json res = compile(ir, "emission", true);
      EXPECT_EQ(fx::hlsl_check(res["code"], res["inputs"], res["outputs"]), "") << c.node["type"] << " " << out;
    }
  }
  // Every from/to pair of the three spaces for each of the three vector types: 27 compiles.
  for (const char* from : {"WORLD", "OBJECT", "CAMERA"})
    for (const char* to : {"WORLD", "OBJECT", "CAMERA"})
      for (const char* type : {"POINT", "VECTOR", "NORMAL"}) {
        Json n = fx::node("N", "ShaderNodeVectorTransform", {{"Vector", fx::sock("VECTOR", v3)}},
                          {{"vector_type", type}, {"convert_from", from}, {"convert_to", to}});
        Json res = compile(reading(n, "Vector"), "emission", true);
        EXPECT_EQ(fx::hlsl_check(res["code"], res["inputs"], res["outputs"]), "") << from << to << type;
      }
}

// Reading only UV writes one statement and registers one input, uv0, and Generated is not stored.
TEST(GeometryNodes, TextureCoordinateStoresOnlyWhatIsRead) {
  Json tc = fx::node("TC", "ShaderNodeTexCoord");
  Json ir = reading(tc, "UV");
  Gen g(ir, "surface", false);
  g.output("TC", "UV");
  EXPECT_THAT(g.lines, ElementsAre("  float3 v1 = float3(uv0.x, 1.0 - uv0.y, 0.0);"));
  EXPECT_THAT(input_names(g), ElementsAre("uv0"));
  EXPECT_FALSE(g.vars.count("TC", "Generated"));

  // A custom object warns only when Object is read and the entry is truthy; Camera and Window are
  // zero literals with a warning each, Camera's first.
  struct Case {
    Json matrix;
    std::vector<std::string> read;
    std::vector<std::string> warnings;
  };
  const std::string custom = "TC: Texture Coordinate with a custom object uses this object's own space";
  // A two-element object_matrix counts as set, while an empty list, null, false and 0 do not. In
  // the last row Window is read first, yet Camera's warning still comes first.
  const Case cases[] = {
      {Json::array({1, 0}), {"Generated"}, {}},
      {Json::array({1, 0}), {"Object"}, {custom}},
      {Json::array(), {"Object"}, {}},
      {nullptr, {"Object"}, {}},
      {false, {"Object"}, {}},
      {0, {"Object"}, {}},
      {nullptr,
       {"Window", "Camera"},
       {"TC: Texture Coordinate Camera is not available in Unreal - 0", "TC: Texture Coordinate Window is not available in Unreal - 0"}},
  };
  for (const auto& c : cases) {
    Json n = tc;
    n["object_matrix"] = c.matrix;
    Json t = reading(n, c.read[0], c.read);
    Gen gc(t, "surface", false);
    // node translates TC once, with every output the surface and the sinks consume already known.
    gc.node("TC");
    EXPECT_EQ(gc.warnings, c.warnings) << c.matrix;
    if (c.read[0] == "Window") {
      EXPECT_EQ(gc.vars.at("TC", "Camera").expr, "float3(0.0, 0.0, 0.0)");
    }
  }
  // Reflection alone brings only the normal and the view vector.
  Json t = reading(tc, "Reflection");
  Gen gr(t, "surface", false);
  gr.node("TC");
  // Both inputs have y negated before use, and the view vector is negated to give reflect its
  // incident direction.
  EXPECT_THAT(input_names(gr), ElementsAre("camvec", "cnorm"));
  EXPECT_THAT(gr.lines, ElementsAre("  float3 v1 = reflect(-normalize(float3(camvec.x, -camvec.y, camvec.z)), "
                                    "normalize(float3(cnorm.x, -cnorm.y, cnorm.z)));"));
}

TEST(GeometryNodes, SceneInputs) {
  // Light Path: every listed output a literal, Is Camera Ray 1.
  auto t = fx::translate(fx::tree(Json::array({fx::node("L", "ShaderNodeLightPath", {}, {},
                                                        {{"Is Shadow Ray", "VALUE"}, {"Is Camera Ray", "VALUE"}})}),
                                  Json::object()),
                         "L");
  // translate returns only the outputs listed in the node's outs; with none listed it returns
  // nothing.
  EXPECT_EQ(t.outs, (std::map<std::string, std::string>{{"Is Camera Ray", "1.0"}, {"Is Shadow Ray", "0.0"}}));
  t = fx::translate(fx::tree(Json::array({fx::node("L", "ShaderNodeLightPath")}), Json::object()), "L");
  EXPECT_TRUE(t.outs.empty());

  // Object Info: the hash and the warning only when Random is read.
  for (bool random : {false, true}) {
    // Reading Random adds the hash helper to need and one warning, and reading Location adds
    // neither. Random's expression is stored in both rounds.
    Json ir = reading(fx::node("O", "ShaderNodeObjectInfo"), random ? "Random" : "Location");
    Gen g(ir, "surface", false);
    g.node("O");
    EXPECT_EQ(g.need.count("hash_float3_to_float"), random ? 1u : 0u);
    EXPECT_EQ(g.warnings.size(), random ? 1u : 0u);
    EXPECT_EQ(g.vars.at("O", "Random").expr,
              "L.hash_float3_to_float(floor((float3(opos.x, -opos.y, opos.z) * 0.01) * 100.0))");
  }

  // Attribute: a UV map name (first occurrence, exact case) or the vertex colour.
  struct Case {
    const char* name;
    const char* vector;
    const char* alpha;
  };
  // Attribute names match uv_maps exactly. UVAlt is map 1, and Dup is map 2 by its first
  // occurrence; each gives Vector v1, Alpha 1.0, and an input uv1 or uv2 carrying that index.
  // Lower-case uvalt and the empty name match nothing and read the vertex colour's rgb and a.
  const Case cases[] = {{"UVAlt", "v1", "1.0"}, {"Dup", "v1", "1.0"}, {"uvalt", "vcol.rgb", "vcol.a"}, {"", "vcol.rgb", "vcol.a"}};
  for (const auto& c : cases) {
    Json ir = reading(fx::node("A", "ShaderNodeAttribute", {}, {{"attribute_name", c.name}}), "Vector");
    ir["uv_maps"] = Json::array({"UVMap", "UVAlt", "Dup", "Dup"});
    Gen g(ir, "surface", false);
    g.node("A");
    EXPECT_EQ(g.vars.at("A", "Vector").expr, c.vector) << c.name;
    EXPECT_EQ(g.vars.at("A", "Alpha").expr, c.alpha) << c.name;
    if (std::string(c.vector) == "v1") {
      bool dup = c.name == std::string("Dup");
      EXPECT_EQ(g.inputs.at(dup ? "uv2" : "uv1")["index"], dup ? 2 : 1);
    }
  }

  // Wireframe warns each time; Bevel passes the unflipped normal through.
  t = fx::translate(fx::tree(Json::array({fx::node("B", "ShaderNodeBevel", {{"Normal", fx::sock("VECTOR", {1, 0, 0})}})}),
                             Json::object()),
                    "B");
  // The socket's (1, 0, 0) does not appear: the output is cnorm with its y negated, normalised.
  EXPECT_EQ(t.outs["Normal"], "normalize(float3(cnorm.x, -cnorm.y, cnorm.z))");

  // Camera Data on the harness: a point 3 m in front of the camera and 4 m to its side.
  Json cd = fx::node("C", "ShaderNodeCameraData");
  // The camera sits at (0, 0, -300) with its axes along x, y and z, and the point at (400, 0, 0).
  // The offset (400, 0, 300) gives distance 500 and depth 300, read as 5 and 3 at 100 units per
  // metre. The view vector is (400, 0, 300) / 500 = (0.8, 0, 0.6). Scalar outputs come back as
  // three equal values.
  const hlsl_harness::Values view = {{"wpos", floats({400, 0, 0})},
                                     {"cpos", floats({0, 0, -300})},
                                     {"vaxx", floats({1, 0, 0})},
                                     {"vaxy", floats({0, 1, 0})},
                                     {"vaxz", floats({0, 0, 1})}};
  EXPECT_THAT(fx::eval(Json::array({cd}), "C", "View Distance", view), Pointwise(FloatNear(1e-5f), {5.0f, 5.0f, 5.0f}));
  EXPECT_THAT(fx::eval(Json::array({cd}), "C", "View Z Depth", view), Pointwise(FloatNear(1e-5f), {3.0f, 3.0f, 3.0f}));
  EXPECT_THAT(fx::eval(Json::array({cd}), "C", "View Vector", view), Pointwise(FloatNear(1e-5f), {0.8f, 0.0f, 0.6f}));
}

TEST(GeometryNodes, GeometryTangentNormalAndSqueeze) {
  // Backfacing alone: no statement, no warning; the fixed outputs are stored anyway.
  Json ir = reading(fx::node("G", "ShaderNodeNewGeometry"), "Backfacing");
  Gen g(ir, "surface", false);
  g.node("G");
  EXPECT_TRUE(g.lines.empty());
  EXPECT_TRUE(g.warnings.empty());
  EXPECT_EQ(g.vars.at("G", "Backfacing").expr, "((tsign < 0.0) ? 1.0 : 0.0)");
  EXPECT_EQ(g.vars.at("G", "Pointiness").expr, "0.5");
  // Parametric, read by a sink, and Pointiness, read by the surface, each add a warning.
  ir = reading(fx::node("G", "ShaderNodeNewGeometry"), "Pointiness", {"Parametric"});
  Gen gw(ir, "surface", false);
  gw.node("G");
  EXPECT_THAT(gw.warnings, ElementsAre("G: Geometry Parametric is not available in Unreal",
                                       "G: Geometry Pointiness (Cycles only) is not available in Unreal"));

  // A radial tangent about an unknown axis is a lookup error naming it, after O is emitted.
  ir = reading(fx::node("T", "ShaderNodeTangent", {}, {{"axis", "W"}}), "Tangent");
  Gen gt(ir, "surface", false);
  EXPECT_THROW(gt.node("T"), KeyError);
  // The one statement written before the lookup failed stays in lines, and no Tangent is stored.
  EXPECT_EQ(gt.lines.size(), 1u);
  EXPECT_FALSE(gt.vars.count("T", "Tangent"));

  // The Normal node keeps its direction unnormalised in both outputs.
  Json nn = fx::node("N", "ShaderNodeNormal", {{"Normal", fx::sock("VECTOR", {0, 0, 2})}}, {{"normal", {0, 0, 2}}});
  // The literal (0, 0, 2) is written as is, and Dot takes it against its own normalised form, here
  // 2·1 = 2.
  auto t = fx::translate(fx::tree(Json::array({nn}), Json::object()), "N", false);
  EXPECT_EQ(t.outs["Normal"], "float3(0.0, 0.0, 2.0)");
  EXPECT_EQ(t.outs["Dot"], "dot(float3(0.0, 0.0, 2.0), normalize(float3(0.0, 0.0, 2.0)))");
  // Squeeze: the logistic curve, with its warning.
  Json sq = fx::node("S", "ShaderNodeSqueeze",
                     {{"Value", fx::sock("VALUE", 0.0)}, {"Width", fx::sock("VALUE", 2.0)}, {"Center", fx::sock("VALUE", 0.0)}});
  // With Width 2 and Center 0, Value 0 gives 1/(1 + e^0) = 0.5 and Value 1 gives 1/(1 + e^-2) ≈
  // 0.8808, each repeated over three components.
  EXPECT_THAT(fx::eval(Json::array({sq}), "S", "Value", {{"P_S__Value", floats({0.0f, 1.0f})}}),
              Pointwise(FloatNear(1e-5f), {0.5f, 0.5f, 0.5f, 0.8807971f, 0.8807971f, 0.8807971f}));
}

// ---------------------------------------------------------------- vector transform by hand

using V = std::array<double, 3>;
// Double-precision vector helpers used to work out the expected values by hand.
V add(V a, V b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V mul(V a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double dot(V a, V b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V norm(V a) { return mul(a, 1 / std::sqrt(dot(a, a))); }

TEST(GeometryNodes, VectorTransformBetweenEverySpace) {
  // An object rotated and scaled unevenly (its axes in Blender's frame), away from the origin, and a
  // view looking along -y from a camera at (0, -5, 1).
  const V a{1.2, 0.3, 0}, b{-0.45, 1.8, 0}, c{0, 0, 0.5}, O{1, 2, 3};
  const V U{1, 0, 0}, Vv{0, 0, 1}, W{0, -1, 0}, E{0, -5, 1};
  const V X{0.3, -0.7, 1.1};
  auto obj_to_world = [&](V x, const std::string& t) {
    // Points gain the origin O and vectors do not. Normals go through the inverse transpose, which
    // for orthogonal axes scales each component by 1/|axis|², and are then renormalised.
    if (t == "NORMAL") return norm(add(add(mul(a, x[0] / dot(a, a)), mul(b, x[1] / dot(b, b))), mul(c, x[2] / dot(c, c))));
    V s = add(add(mul(a, x[0]), mul(b, x[1])), mul(c, x[2]));
    return t == "POINT" ? add(s, O) : s;
  };
  auto world_to_obj = [&](V x, const std::string& t) {
    // The inverse of obj_to_world: normals project onto the axes unscaled and renormalise, while
    // points drop O and then project with a division by the squared lengths.
    if (t == "NORMAL") return norm(V{dot(x, a), dot(x, b), dot(x, c)});
    if (t == "POINT") x = add(x, mul(O, -1));
    return V{dot(x, a) / dot(a, a), dot(x, b) / dot(b, b), dot(x, c) / dot(c, c)};
  };
  auto world_to_cam = [&](V x, const std::string& t) {
    if (t == "POINT") x = add(x, mul(E, -1));
    // U, Vv and W are orthonormal, so projecting onto them inverts cam_to_world; only normals are
    // renormalised.
    V q{dot(x, U), dot(x, Vv), dot(x, W)};
    return t == "NORMAL" ? norm(q) : q;
  };
  auto cam_to_world = [&](V x, const std::string& t) {
    V s = add(add(mul(U, x[0]), mul(Vv, x[1])), mul(W, x[2]));
    return t == "POINT" ? add(s, E) : (t == "NORMAL" ? norm(s) : s);
  };
  auto expect = [&](const std::string& from, const std::string& to, const std::string& t) {
    // Every transform passes through world space. Equal spaces return X untouched, normals
    // included, without normalising.
    V w = from == "OBJECT" ? obj_to_world(X, t) : from == "CAMERA" ? cam_to_world(X, t) : X;
    if (from == to) return X;
    return to == "OBJECT" ? world_to_obj(w, t) : to == "CAMERA" ? world_to_cam(w, t) : w;
  };
  // ue maps a vector into the harness's frame by negating y, with an optional scale of 100 for
  // positions.
  auto ue = [](V v, double s = 1) { return std::vector<float>{float(v[0] * s), float(-v[1] * s), float(v[2] * s)}; };
  hlsl_harness::Values in = {{"oax", floats(ue(a))},
                             {"oay", floats(ue(mul(b, -1)))},
                             {"oaz", floats(ue(c))},
                             {"opos", floats(ue(O, 100))},
                             {"cpos", floats(ue(E, 100))},
                             {"vaxx", floats(ue(U))},
                             {"vaxy", floats(ue(Vv))},
                             {"vaxz", floats(ue(W))},
                             {"P_VT__Vector", floats({float(X[0]), float(X[1]), float(X[2]), 0})}};
  for (const char* from : {"WORLD", "OBJECT", "CAMERA"})
    for (const char* to : {"WORLD", "OBJECT", "CAMERA"})
      for (const char* type : {"POINT", "VECTOR", "NORMAL"}) {
        Json n = fx::node("VT", "ShaderNodeVectorTransform", {{"Vector", fx::sock("VECTOR", {0, 0, 0})}},
                          {{"vector_type", type}, {"convert_from", from}, {"convert_to", to}});
        hlsl_harness::Values used;
        Json res = compile(reading(n, "Vector"), "emission");
        // Only the inputs the compiled program declares are handed to the harness, looked up by
        // name in in.
        for (const auto& i : res["inputs"]) used[i["name"]] = in.at(i["name"]);
        auto got = hlsl_harness::run(hlsl_harness::compiled_kernel(res), used).floats("return");
        V want = expect(from, to, type);
        EXPECT_THAT(got, Pointwise(FloatNear(2e-5f), {float(want[0]), float(want[1]), float(want[2])}))
            << from << " -> " << to << " " << type;
      }
  // Without properties: a direction from world to object space; the axes are read for every pair.
  auto t = fx::translate(fx::tree(Json::array({fx::node("VT", "ShaderNodeVectorTransform", {{"Vector", fx::sock("VECTOR", {0, 0, 0})}})}),
                                  Json::object()),
                         "VT", false);
  EXPECT_THAT(t.outs["Vector"], HasSubstr("L.dir_world_to_obj(v1, "));
}

// ---------------------------------------------------------------- Fresnel and Layer Weight by hand

double fresnel(double c, double eta) {
  // Dielectric Fresnel at cosine c and relative index eta; g² ≤ 0 is total reflection and gives 1.
  // For c = 0.5 and eta = 1.45: g² = 2.1025 - 1 + 0.25 = 1.3525, g ≈ 1.163, A ≈ 0.399, B ≈ -0.127,
  // result ≈ 0.081.
  c = std::fabs(c);
  double g2 = eta * eta - 1 + c * c;
  if (g2 <= 0) return 1;
  double g = std::sqrt(g2), A = (g - c) / (g + c), B = (c * (g + c) - 1) / (c * (g - c) + 1);
  return 0.5 * A * A * (1 + B * B);
}

TEST(GeometryNodes, FresnelAndLayerWeightOnBothFaces) {
  // The view 60 degrees off the normal: cos 0.5 on both faces.
  const hlsl_harness::Values geo = {{"cnorm", floats({0, 0, 1})},
                                    {"camvec", floats({0.8660254f, 0, 0.5f})},
                                    {"tsign", floats({1, -1})}};
  auto fac = [&](const Json& n, const char* out, const char* param, float v) {
    auto in = geo;
    in[param] = floats({v});
    auto r = fx::eval(Json::array({n}), n["id"], out, in);
    return std::vector<float>{r[0], r[3]};  // front, back
  };
  Json fr = fx::node("F", "ShaderNodeFresnel", {{"IOR", fx::sock("VALUE", 1.45)}});
  for (double ior : {1.45, 1.0, 2.5, 0.0, -1.0}) {
    // IOR is clamped to at least 1e-5, so 0 and -1 behave as 1e-5. The back face uses the
    // reciprocal index.
    double eta = std::max(ior, 1e-5);
    EXPECT_THAT(fac(fr, "Fac", "P_F__IOR", float(ior)),
                Pointwise(FloatNear(1e-5f), {float(fresnel(0.5, eta)), float(fresnel(0.5, 1 / eta))}))
        << ior;
  }
  // (1/1.45)² ≈ 0.476, so g² ≈ 0.476 - 1 + 0.25 < 0 and fresnel returns exactly 1, which is why
  // the tolerance is zero.
  EXPECT_NEAR(fresnel(0.5, 1 / 1.45), 1.0, 0);  // total internal reflection on the back face
  Json lw = fx::node("W", "ShaderNodeLayerWeight", {{"Blend", fx::sock("VALUE", 0.5)}});
  for (double blend : {0.5, 0.2, 0.9, 0.0, 1.0, -0.3}) {
    // Layer Weight's Fresnel uses eta = 1 - blend, floored at 1e-5, with the faces the other way
    // round: the front takes 1/eta.
    double eta = std::max(1 - blend, 1e-5);
    EXPECT_THAT(fac(lw, "Fresnel", "P_W__Blend", float(blend)),
                Pointwise(FloatNear(1e-5f), {float(fresnel(0.5, 1 / eta)), float(fresnel(0.5, eta))}))
        << blend;
    // Facing uses exponent 1 at blend 0.5. Otherwise blend is clamped to [0, 1 - 1e-5] and mapped
    // to 2·blend below 0.5 or 0.5/(1 - blend) above it. For blend 0.2, e = 0.4 and facing = 1 -
    // 0.5^0.4 ≈ 0.242 on both faces.
    double e = blend == 0.5 ? 1 : std::clamp(blend, 0.0, 1 - 1e-5);
    if (blend != 0.5) e = e < 0.5 ? 2 * e : 0.5 / (1 - e);
    float facing = float(1 - std::pow(0.5, e));
    EXPECT_THAT(fac(lw, "Facing", "P_W__Blend", float(blend)), Pointwise(FloatNear(1e-5f), {facing, facing})) << blend;
  }
}

// ---------------------------------------------------------------- Blender's values

TEST(GeometryNodes, AgreeWithBlender) {
  // Each setup is compared by refpts::compare, and its largest deviation must stay below 1e-5.
  const char* setups[] = {"fresnel_ior1.45", "fresnel_ior1.45_cam", "fresnel_ior1.45_linked_normal", "fresnel_ior1_cam",
                          "fresnel_ior2.5_cam", "fresnel_ior2.5_linked_normal", "layerweight_facing_blend0.2_cam",
                          "layerweight_facing_blend0.2_linked_normal", "layerweight_facing_blend0.5",
                          "layerweight_facing_blend0.5_cam", "layerweight_facing_blend0.9_cam",
                          "layerweight_facing_blend0.9_linked_normal", "layerweight_fresnel_blend0.2_cam",
                          "layerweight_fresnel_blend0.2_linked_normal", "layerweight_fresnel_blend0.5",
                          "layerweight_fresnel_blend0.5_cam", "layerweight_fresnel_blend0.9_cam",
                          "layerweight_fresnel_blend0.9_linked_normal", "geometry_backfacing", "geometry_incoming",
                          "geometry_incoming_cam", "geometry_normal", "geometry_normal_xf", "geometry_position",
                          "geometry_position_xf", "geometry_tangent", "geometry_true_normal", "texcoord_generated",
                          "texcoord_normal", "texcoord_normal_xf", "texcoord_object", "texcoord_object_xf",
                          "texcoord_reflection", "texcoord_reflection_cam", "texcoord_uv", "tangent_radial_z",
                          "tangent_radial_z_xf", "tangent_uvmap", "vtransform_point_object_to_world_xf",
                          "vtransform_point_world_to_object_xf", "vtransform_vector_object_to_world_xf",
                          "vtransform_vector_world_to_object_xf"};
  for (const char* name : setups) {
    auto r = refpts::compare(name);
    EXPECT_LT(r.worst, 1e-5) << name;
  }
  // The Normal node's direction lives on its output socket, which the exported tree does not carry;
  // given as the node's property (unit length, as Blender normalises it), the values agree.
  auto direction = [](Json& tree) { tree["nodes"][0]["props"]["normal"] = {0.30304578, -0.5050762, 0.80812204}; };
  for (const char* name : {"normal_normal_output", "normal_dot_unlinked", "normal_dot_geometry_normal",
                           "normal_dot_field_unnormalized"}) {
    // The callback writes the unit direction into the first node's props before the comparison;
    // these setups allow 2e-5.
    auto r = refpts::compare(name, false, direction);
    EXPECT_LT(r.worst, 2e-5) << name;
  }
}

// Setups where the translators follow their own rules rather than Blender's: they compile, and where
// the difference shows a warning says so.
TEST(GeometryNodes, DeliberateDifferencesFromBlender) {
  // Each setup must produce exactly the listed warnings, an empty list meaning none, and a finite
  // worst deviation.
  const std::pair<const char*, std::vector<std::string>> setups[] = {
      {"texcoord_camera", {"Texture Coordinate: Texture Coordinate Camera is not available in Unreal - 0"}},
      {"texcoord_window", {"Texture Coordinate: Texture Coordinate Window is not available in Unreal - 0"}},
      {"texcoord_object_ref_empty", {}},          // the object's own space
      {"uvmap_uvalt", {}},                        // always the first UV map
      {"vtransform_normal_object_to_world_xf", {}},  // normals through the inverse transpose
      {"vtransform_normal_world_to_object_xf", {}},
      {"tangent_uvmap_xf", {}},                   // the world tangent through rot_to_obj and back
      {"normalmap_tangent_const_xf", {}},
      {"normalmap_tangent_const_strength0.5", {}},  // strength applied in tangent space
      {"normalmap_tangent_const_strength2", {}},
  };
  for (const auto& [name, warnings] : setups) {
    auto r = refpts::compare(name);
    EXPECT_EQ(r.warnings.get<std::vector<std::string>>(), warnings) << name;
    EXPECT_TRUE(std::isfinite(r.worst)) << name;
  }
}

}  // namespace
