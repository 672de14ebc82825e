/*
 * Tests the wiring that turns a compiled shader graph, given as JSON, into an editor material.
 * _feed builds the chain of expressions for one input spec on a given row and returns its last
 * expression and output name. build places a Custom expression for the code, feeds its inputs,
 * routes its outputs into a MakeMaterialAttributes node, sets the material's flags and recompiles
 * it. The fixture owns a headless Editor and one material, and its helpers read back positions,
 * find expressions and name what feeds an input. The tests cover every input kind, settings
 * carried from specs, malformed specs, rebuilds and displacement, and require malformed graphs to
 * leave the material unchanged.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "headless/editor.hpp"
#include "material_wiring/feed.hpp"
#include "material_wiring/wiring.hpp"
#include "shader_compiler/compile.hpp"
#include "shader_compiler/input_kinds.hpp"

using corvane::Json;
using namespace unreal;
using MEL = MaterialEditingLibrary;
namespace w = corvane_wiring;

namespace {

// A fresh Editor and material are made for each test, so graphs never carry over from one test to
// the next.
struct WiringFixture : ::testing::Test {
  Editor ed;
  Ref<Material> m = ed.create_asset<Material>("/Game/Mat/M_Graph");

  // The expressions of the graph as "Class@x,y", in creation order, without the class prefix.
  std::vector<std::string> layout() const {
    // substr(18) drops the "MaterialExpression" prefix, so MaterialExpressionCustom at (-350, 0)
    // reads "Custom@-350,0".
    std::vector<std::string> out;
    for (const auto& e : m->expressions)
      out.push_back(e->get_class().get_name().substr(18) + "@" + std::to_string(e->material_expression_editor_x) + "," +
                    std::to_string(e->material_expression_editor_y));
    return out;
  }
  // Returns the first Custom expression whose description matches, or null when none does; build
  // names its code expressions this way.
  std::shared_ptr<MaterialExpression> find(const std::string& description) const {
    for (const auto& e : m->expressions)
      if (e->get_class().get_name() == "MaterialExpressionCustom" &&
          e->get_editor_property<std::string>("description") == description)
        return e;
    return nullptr;
  }
  // Returns the first MakeMaterialAttributes expression, or null if build has not made one.
  std::shared_ptr<MaterialExpression> attributes() const {
    for (const auto& e : m->expressions)
      if (e->get_class().get_name() == "MaterialExpressionMakeMaterialAttributes") return e;
    return nullptr;
  }
  // Which expression output feeds an input, as "Class.output".
  static std::string source(const MaterialExpression& e, const std::string& input) {
    // connection gives null for an unconnected input, shown as "-". A default output has an empty
    // name, so it reads "Class." with nothing after the dot.
    const ExpressionOutput* c = e.connection(input);
    if (!c) return "-";
    return c->expression->get_class().get_name().substr(18) + "." + c->output;
  }
};

// One expected result of _feed: the kind, any extra spec keys, the layout it must leave, and the
// output name it must return.
struct FeedCase {
  std::string kind;
  Json extra;
  std::vector<std::string> layout;  // the last one is what _feed returns
  std::string output;
};

// Every kind of the compiler's vocabulary, fed on row 0.
const std::vector<FeedCase>& FEED_CASES() {
  // In these expectations the returned expression sits at x -900 and each one before it 300
  // further left. The ddx and ddy cases instead put their operand 30 lower and return the
  // derivative at x -750. An empty output name means the expression's default output.
  static const std::vector<FeedCase> t = {
      {"texcoord", {{"index", 1}}, {"TextureCoordinate@-900,0"}, ""},
      {"world_position", {}, {"WorldPosition@-900,0"}, ""},
      {"world_position_cr", {}, {"WorldPosition@-900,0"}, ""},
      {"local_position", {}, {"LocalPosition@-900,0"}, ""},
      {"cycles_normal",
       {},
       {"Custom@-1200,0", "VertexNormalWS@-1500,0", "Constant3Vector@-1800,60", "Transform@-1500,60",
        "Constant3Vector@-1800,120", "Transform@-1500,120", "Constant3Vector@-1800,180", "Transform@-1500,180",
        "VertexInterpolator@-900,0"},
       ""},
      {"vertex_normal", {}, {"VertexNormalWS@-900,0"}, ""},
      {"camera_vector", {}, {"CameraVectorWS@-900,0"}, ""},
      {"object_origin", {}, {"Constant3Vector@-1200,0", "TransformPosition@-900,0"}, ""},
      {"vertex_color", {}, {"VertexColor@-1200,0", "AppendVector@-900,0"}, ""},
      {"two_sided_sign", {}, {"TwoSidedSign@-900,0"}, ""},
      {"tangent_world", {{"axis", "z"}}, {"Constant3Vector@-1200,0", "Transform@-900,0"}, ""},
      {"bitangent_world", {}, {"Constant3Vector@-1200,0", "Transform@-900,0"}, ""},
      {"camera_position", {}, {"CameraPositionWS@-900,0"}, ""},
      {"pixel_depth", {}, {"PixelDepth@-900,0"}, ""},
      {"tan_half_fov", {}, {"ViewProperty@-900,0"}, ""},
      {"view_size", {}, {"ViewProperty@-900,0"}, ""},
      {"view_axis", {{"axis", "z"}}, {"Constant3Vector@-1200,0", "Transform@-900,0"}, ""},
      {"object_axis", {}, {"Constant3Vector@-1200,0", "Transform@-900,0"}, ""},
      {"local_bounds_min", {}, {"ObjectLocalBounds@-900,0"}, "Min"},
      {"local_bounds_max", {}, {"ObjectLocalBounds@-900,0"}, "Max"},
      {"ddx", {{"of", {{"kind", "texcoord"}, {"index", 2}}}}, {"TextureCoordinate@-900,30", "DDX@-750,0"}, ""},
      {"ddy",
       {{"of", {{"kind", "vertex_color"}}}},
       {"VertexColor@-1200,30", "AppendVector@-900,30", "DDY@-750,0"},
       ""},
      {"pixel_position", {}, {"ScreenPosition@-900,0"}, "PixelPosition"},
      {"temporal_index", {}, {"ViewProperty@-900,0"}, ""},
      {"scalar", {{"name", "P_s"}}, {"ScalarParameter@-900,0"}, ""},
      {"vector", {{"name", "P_v"}}, {"VectorParameter@-1200,0", "AppendVector@-900,0"}, ""},
      {"texture", {{"name", "T_img"}, {"srgb", false}}, {"TextureObjectParameter@-900,0"}, ""},
      {"object_normal", {}, {"VertexNormalWS@-1200,0", "Transform@-900,0"}, ""},
      {"object_position", {}, {"ObjectPositionWS@-900,0"}, ""},
  };
  return t;
}

TEST_F(WiringFixture, EveryInputKindIsFedWithTheValueTypeTheCompilerExpects) {
  // Equal sizes plus a find for each compiler kind mean every kind has exactly one case, as long
  // as the table holds no duplicates.
  ASSERT_EQ(FEED_CASES().size(), corvane_shader::INPUT_KINDS.size());
  for (const auto& k : corvane_shader::INPUT_KINDS) {
    SCOPED_TRACE(std::string(k.kind));
    auto c = std::find_if(FEED_CASES().begin(), FEED_CASES().end(), [&](const FeedCase& f) { return f.kind == k.kind; });
    ASSERT_NE(c, FEED_CASES().end());
    // The graph is emptied so that layout shows only the chain for this kind.
    MEL::delete_all_material_expressions(m);
    // A case with no extra keys holds a null Json, which is turned into an object before kind is
    // set.
    Json spec = c->extra.is_null() ? Json::object() : c->extra;
    spec["kind"] = c->kind;
    auto [e, out] = w::_feed(m, spec, 0, {});
    EXPECT_EQ(layout(), c->layout);
    // The expression _feed returns must be the last one it created.
    EXPECT_EQ(e, Ref<MaterialExpression>(m->expressions.back()));
    EXPECT_EQ(out, c->output);
    // What the chain yields is what the generated code declares for that input.
    std::string_view want = k.hlsl_type.empty() ? corvane_shader::find_input_kind(spec["of"]["kind"].get<std::string>())->hlsl_type
                                                : k.hlsl_type;
    EXPECT_EQ(e->output_type(out), want);
    // Every link of the chain landed (the connect flags are not examined by the wiring).
    for (const auto& x : m->expressions)
      for (const std::string& in : x->input_names())
        if (x->get_class().get_name() != "MaterialExpressionCustom" || !in.empty()) {
          EXPECT_NE(source(*x, in), "-") << x->get_class().get_name() << "." << in;
        }
  }
}

TEST_F(WiringFixture, FedExpressionsCarryTheSpecsSettings) {
  w::Textures tex = {{"T_img", ed.create_asset<Material>("/Game/Tex/T_img")}};
  // Feeds on row 100 with the texture map, keeping only the expression.
  auto fed = [&](Json spec) { return w::_feed(m, spec, 100, tex).first; };

  EXPECT_EQ(fed({{"kind", "texcoord"}, {"index", 2}})->get_editor_property<int>("coordinate_index"), 2);
  // With no index given, the coordinate index defaults to 0.
  EXPECT_EQ(fed({{"kind", "texcoord"}})->get_editor_property<int>("coordinate_index"), 0);
  EXPECT_EQ(fed({{"kind", "world_position_cr"}})->get_editor_property<WorldPositionIncludedOffsets>("world_position_shader_offset"),
            WorldPositionIncludedOffsets::WPT_CAMERA_RELATIVE);
  EXPECT_EQ(fed({{"kind", "view_size"}})->get_editor_property<MaterialExposedViewProperty>("property"),
            MaterialExposedViewProperty::MEVP_VIEW_SIZE);
  EXPECT_EQ(fed({{"kind", "scalar"}, {"name", "P_a"}})->get_editor_property<double>("default_value"), 0.0);
  // A default written as the string "2.5" is parsed to the number 2.5.
  EXPECT_EQ(fed({{"kind", "scalar"}, {"name", "P_a"}, {"default", "2.5"}})->get_editor_property<double>("default_value"), 2.5);

  // Axis constants and their transforms.
  struct Axis {
    Json spec;
    LinearColor constant;
    MaterialVectorCoordTransformSource from;
  };
  using S = MaterialVectorCoordTransformSource;
  // Each axis kind must build a Transform to world space from the listed source, whose Input is a
  // constant vector with the listed value.
  for (const Axis& a : std::vector<Axis>{{{{"kind", "object_axis"}}, {1, 0, 0, 0}, S::TRANSFORMSOURCE_LOCAL},
                                         {{{"kind", "view_axis"}, {"axis", "y"}}, {0, 1, 0, 0}, S::TRANSFORMSOURCE_VIEW},
                                         {{{"kind", "tangent_world"}, {"axis", "z"}}, {1, 0, 0, 0}, S::TRANSFORMSOURCE_TANGENT},
                                         {{{"kind", "bitangent_world"}}, {0, 1, 0, 0}, S::TRANSFORMSOURCE_TANGENT}}) {
    auto t = fed(a.spec);
    EXPECT_EQ(t->get_editor_property<S>("transform_source_type"), a.from) << a.spec.dump();
    EXPECT_EQ(t->get_editor_property<MaterialVectorCoordTransform>("transform_type"), MaterialVectorCoordTransform::TRANSFORM_WORLD);
    EXPECT_EQ(t->connection("Input")->expression->get_editor_property<LinearColor>("constant"), a.constant) << a.spec.dump();
  }

  // Vector parameters: colour and alpha joined, defaults padded.
  auto app = fed({{"kind", "vector"}, {"name", "P_v"}, {"default", {0.2, 0.4, 0.6, 1.0}}});
  EXPECT_EQ(source(*app, "A"), "VectorParameter.");
  EXPECT_EQ(source(*app, "B"), "VectorParameter.A");
  EXPECT_EQ(app->connection("A")->expression->get_editor_property<LinearColor>("default_value"), (LinearColor{0.2, 0.4, 0.6, 1.0}));
  // With no default given the parameter is (0,0,0,1); a one-element default is padded with zeros
  // to (0.5,0,0,0).
  EXPECT_EQ(fed({{"kind", "vector"}, {"name", "P_v"}})->connection("A")->expression->get_editor_property<LinearColor>("default_value"),
            (LinearColor{0, 0, 0, 1}));
  EXPECT_EQ(fed({{"kind", "vector"}, {"name", "P_v"}, {"default", {0.5}}})->connection("A")->expression->get_editor_property<LinearColor>("default_value"),
            (LinearColor{0.5, 0, 0, 0}));

  // Textures: linear sampling unless srgb, the texture only when the map has it.
  auto t1 = fed({{"kind", "texture"}, {"name", "T_img"}});
  EXPECT_EQ(t1->get_editor_property<MaterialSamplerType>("sampler_type"), MaterialSamplerType::SAMPLERTYPE_LINEAR_COLOR);
  EXPECT_EQ(t1->get_editor_property<Ref<Object>>("texture"), tex["T_img"]);
  // A name not in the map leaves the texture unset; srgb true selects the colour sampler.
  auto t2 = fed({{"kind", "texture"}, {"name", "T_missing"}, {"srgb", true}});
  EXPECT_EQ(t2->get_editor_property<MaterialSamplerType>("sampler_type"), MaterialSamplerType::SAMPLERTYPE_COLOR);
  EXPECT_TRUE(t2->get_editor_property<Ref<Object>>("texture").is_none());
}

TEST_F(WiringFixture, MalformedSpecsFailWithTheirError) {
  struct Bad {
    Json spec;
    std::string message;
  };
  // An empty message means only that some corvane::Error is thrown, with its text not checked.
  const std::vector<Bad> cases = {
      {{{"kind", "sphere"}}, "unknown input kind sphere"},
      {Json::object(), "missing key 'kind'"},
      {{{"kind", "ddx"}}, "missing key 'of'"},
      {{{"kind", "scalar"}}, "missing key 'name'"},
      {{{"kind", "object_axis"}, {"axis", "w"}}, "unknown axis 'w'"},
      {{{"kind", "texcoord"}, {"index", "two"}}, ""},
      {{{"kind", "scalar"}, {"name", "P"}, {"default", nullptr}}, ""},
  };
  for (const Bad& b : cases) {
    try {
      w::_feed(m, b.spec, 0, {});
      ADD_FAILURE() << b.spec.dump();
    } catch (const corvane::Error& e) {
      if (!b.message.empty()) {
        EXPECT_EQ(e.what(), b.message);
      }
    }
  }
  // These two cases must also throw the specific error types, which the catch above accepts as
  // corvane::Error.
  EXPECT_THROW(w::_feed(m, {{"kind", "sphere"}}, 0, {}), w::ValueError);
  EXPECT_THROW(w::_feed(m, {{"kind", "scalar"}}, 0, {}), w::LookupError);
  // Derivatives of derivatives nest, but not without end.
  Json deep = {{"kind", "texcoord"}};
  // Sixty-four ddx wrapped around a texcoord must be refused, not built.
  for (int i = 0; i < 64; ++i) deep = {{"kind", "ddx"}, {"of", deep}};
  EXPECT_THROW(w::_feed(m, deep, 0, {}), w::ValueError);
}

// A small compiled graph: two inputs, two outputs on a masked material.
Json small_graph() {
  // Two inputs, a scalar parameter and a texcoord, and two outputs routed to metallic and opacity,
  // on a masked two-sided material with a clip of 0.5.
  return {{"code", "OutMetallic = P_s; OutOpacity = uv0.x; return float3(uv0, P_s);"},
          {"inputs", {{{"name", "P_s"}, {"kind", "scalar"}, {"default", 0.5}}, {{"name", "uv0"}, {"kind", "texcoord"}, {"index", 0}}}},
          {"outputs",
           {{{"name", "OutMetallic"}, {"type", "float"}, {"property", "metallic"}, {"expr", "x"}},
            {{"name", "OutOpacity"}, {"type", "float"}, {"property", "opacity"}, {"expr", "y"}}}},
          {"material", {{"shading", "default_lit"}, {"blend", "masked"}, {"two_sided", true}, {"tangent_space_normal", false}, {"clip", 0.5}}},
          {"warnings", Json::array()},
          {"params", Json::object()},
          {"displacement", nullptr}};
}

TEST_F(WiringFixture, BuildLaysOutTheGraphRoutesOutputsAndRecompiles) {
  // build returns the Custom expression that holds the code.
  auto c = w::build(m, small_graph());
  // The Custom sits at x -350 and its two inputs at x -900 on rows -80 and 10;
  // MakeMaterialAttributes sits at the origin.
  EXPECT_EQ(layout(), (std::vector<std::string>{"Custom@-350,0", "ScalarParameter@-900,-80", "TextureCoordinate@-900,10",
                                                "MakeMaterialAttributes@0,0"}));
  EXPECT_EQ(c, Ref<MaterialExpression>(find("Blender node tree")));
  EXPECT_EQ(source(*c, "P_s"), "ScalarParameter.");
  EXPECT_EQ(source(*c, "uv0"), "TextureCoordinate.");
  auto mma = attributes();
  EXPECT_EQ(source(*mma, "BaseColor"), "Custom.");
  EXPECT_EQ(source(*mma, "Metallic"), "Custom.OutMetallic");
  EXPECT_EQ(source(*mma, "OpacityMask"), "Custom.OutOpacity");  // masked: opacity becomes the mask
  EXPECT_EQ(source(*mma, "Opacity"), "-");
  EXPECT_EQ(m->property_inputs.at(MaterialProperty::MP_MATERIAL_ATTRIBUTES).expression, Ref<MaterialExpression>(mma));
  EXPECT_EQ(m->blend_mode, BlendMode::BLEND_MASKED);
  EXPECT_EQ(m->shading_model, MaterialShadingModel::MSM_DEFAULT_LIT);
  EXPECT_TRUE(m->two_sided);
  EXPECT_FALSE(m->tangent_space_normal);
  EXPECT_EQ(m->opacity_mask_clip_value, 0.5);
  EXPECT_TRUE(m->use_material_attributes);
  EXPECT_FALSE(m->enable_tessellation);
  // One build must trigger exactly one compile of the material.
  EXPECT_EQ(m->compile_count, 1);
  EXPECT_TRUE(m->compile_report.errors.empty()) << m->compile_report.errors[0];

  // Emission mode, a translucent blend and no clip value.
  Json g = small_graph();
  g["material"]["blend"] = "translucent";
  g["material"].erase("clip");
  g["material"]["shading"] = "unlit";
  // The fourth argument "emission" sends the code's return value to EmissiveColor instead of
  // BaseColor.
  w::build(m, g, {}, "emission");
  mma = attributes();
  EXPECT_EQ(source(*mma, "EmissiveColor"), "Custom.");
  EXPECT_EQ(source(*mma, "BaseColor"), "-");
  // A translucent blend keeps opacity on Opacity rather than OpacityMask.
  EXPECT_EQ(source(*mma, "Opacity"), "Custom.OutOpacity");
  // With no clip given, the material's clip value must be 0.3333.
  EXPECT_EQ(m->opacity_mask_clip_value, 0.3333);
  EXPECT_EQ(m->shading_model, MaterialShadingModel::MSM_UNLIT);
}

TEST_F(WiringFixture, ARebuildReplacesTheWholeGraph) {
  w::build(m, small_graph());
  // Weak pointers watch the first graph's expressions without keeping them alive.
  std::vector<std::weak_ptr<MaterialExpression>> first(m->expressions.begin(), m->expressions.end());
  Json g = small_graph();
  // Only the texcoord input remains, so after the rebuild one input expression is left, on row
  // -40.
  g["inputs"] = Json::array({g["inputs"][1]});
  g["code"] = "OutMetallic = uv0.y; OutOpacity = uv0.x; return float3(uv0, 0.0);";
  w::build(m, g);
  EXPECT_EQ(layout(), (std::vector<std::string>{"Custom@-350,0", "TextureCoordinate@-900,-40", "MakeMaterialAttributes@0,0"}));
  // Each old expression must be destroyed or marked pending kill.
  for (const auto& e : first) EXPECT_TRUE(e.expired() || e.lock()->is_pending_kill());
  EXPECT_TRUE(m->compile_report.errors.empty()) << m->compile_report.errors[0];
}

TEST_F(WiringFixture, AMalformedCompiledGraphLeavesTheMaterialAsItWas) {
  w::build(m, small_graph());
  const auto before = m->expressions;
  const int compiles = m->compile_count;
  // Each case is a copy of small_graph with one edit that makes it invalid.
  auto bad = [](auto edit) {
    Json g = small_graph();
    edit(g);
    return g;
  };
  const std::vector<Json> cases = {
      bad([](Json& g) { g["inputs"][1]["kind"] = "sphere"; }),
      bad([](Json& g) { g["inputs"][0].erase("name"); }),
      bad([](Json& g) { g["inputs"][0]["default"] = "much"; }),
      bad([](Json& g) { g["material"]["blend"] = "additive"; }),
      bad([](Json& g) { g["material"]["shading"] = "toon"; }),
      bad([](Json& g) { g["material"].erase("two_sided"); }),
      bad([](Json& g) { g["outputs"][0]["property"] = "subsurface"; }),
      bad([](Json& g) { g["outputs"][0]["type"] = "float2"; }),
      bad([](Json& g) { g.erase("code"); }),
      bad([](Json& g) { g["displacement"] = {{"magnitude", 2.0}, {"inputs", Json::array()}}; }),
      bad([](Json& g) { g["displacement"] = {{"magnitude", 2.0}, {"code", "return 0.0;"}, {"inputs", {{{"kind", "ddx"}, {"name", "d"}}}}}; }),
  };
  // Each case must throw with the expressions, the compile count and the blend mode all left
  // exactly as the valid build set them.
  for (const Json& g : cases) {
    EXPECT_THROW(w::build(m, g), corvane::Error) << g.dump();
    EXPECT_EQ(m->expressions, before) << g.dump();
    EXPECT_EQ(m->compile_count, compiles);
    EXPECT_EQ(m->blend_mode, BlendMode::BLEND_MASKED);
  }
}

TEST_F(WiringFixture, ACompiledNoiseTreeWithDisplacementWiresAndCompiles) {
  // Every input of the noise node is 2.0. The surface takes its Color output and displacement its
  // Fac output, with displacement set to BOTH so the compiler emits a displacement program.
  Json scalar = {{"t", "VALUE"}, {"v", 2.0}};
  Json ir = {{"nodes",
              {{{"id", "N"},
                {"type", "ShaderNodeTexNoise"},
                {"props", Json::object()},
                {"in", {{"Scale", scalar}, {"Detail", scalar}, {"Roughness", scalar}, {"Lacunarity", scalar}, {"Distortion", scalar}}}}}},
             {"out", {{"surface", {"N", "Color", nullptr}}, {"displacement", {"N", "Fac", nullptr}}}},
             {"settings", {{"displacement", "BOTH"}}}};
  Json comp = corvane_shader::compile(ir);
  ASSERT_TRUE(comp["displacement"].is_object());
  w::build(m, comp);

  auto c = find("Blender node tree");
  auto dc = find("Blender displacement");
  ASSERT_TRUE(c && dc);
  // The displacement Custom sits at x -350 on row 600, below the main Custom.
  EXPECT_EQ(dc->material_expression_editor_x, -350);
  EXPECT_EQ(dc->material_expression_editor_y, 600);
  EXPECT_EQ(source(*attributes(), "Displacement"), "Custom.");
  EXPECT_TRUE(m->enable_tessellation);
  // The scaling pairs the compiled magnitude with a centre of 0.5, and tessellation is switched
  // on.
  EXPECT_EQ(m->displacement_scaling, (DisplacementScaling{comp["displacement"]["magnitude"].get<double>(), 0.5}));
  // The displacement program's inputs are fed from row 600, apart from the main ones.
  const Json& first = comp["displacement"]["inputs"][0];
  EXPECT_EQ(dc->connection(first["name"].get<std::string>())->expression->material_expression_editor_y, 600);
  // The displacement program gets its own expression for the same input rather than sharing the
  // main program's.
  EXPECT_NE(dc->connection(first["name"].get<std::string>())->expression, c->connection(first["name"].get<std::string>())->expression);
  EXPECT_TRUE(m->compile_report.errors.empty()) << m->compile_report.errors[0];
}

TEST_F(WiringFixture, VertexColourAlphaAndTextureObjectsReachTheCode) {
  // Code that reads the vertex colour's alpha and loads from a texture object.
  Json g = small_graph();
  // The inputs are a vertex colour, read with its alpha, and a texture object, loaded directly;
  // the material must compile with no errors.
  g["inputs"] = {{{"name", "vcol"}, {"kind", "vertex_color"}}, {{"name", "T_img"}, {"kind", "texture"}, {"srgb", false}}};
  g["code"] = "OutMetallic = vcol.a; OutOpacity = T_img.Load(int3(0, 0, 0)).a; return vcol.rgb;";
  w::build(m, g);
  EXPECT_TRUE(m->compile_report.errors.empty()) << m->compile_report.errors[0];
}

}  // namespace
