/*
 * Tests for the headless material editing library: building expressions in a material, linking
 * their pins, setting typed editor properties, deleting a graph, and recompiling into a compile
 * report. Each test gets its own fixture, so it starts with a fresh Editor holding one material,
 * M_Test. The helpers build expressions from short class names and set up Custom nodes. Each test
 * drives MaterialEditingLibrary calls, then checks the expressions' connections and output types,
 * the material's compile_report and compile_count, and the editor's shader_checks counter and
 * output_log.
 */
#include <gtest/gtest.h>

#include "headless/editor.hpp"
#include "headless/materials.hpp"

using namespace unreal;
using MEL = MaterialEditingLibrary;

namespace {

// Members initialise in declaration order, so ed must stay above m, which is created through it.
struct MaterialFixture : ::testing::Test {
  Editor ed;
  Ref<Material> m = ed.create_asset<Material>("/Game/Mat/M_Test");

  // Prefixes the class name, so make("Add") asks for MaterialExpressionAdd; an unknown name throws
  // EditorError.
  Ref<MaterialExpression> make(const char* cls, int x = 0, int y = 0) {
    return MEL::create_material_expression(m, material_expression_class(std::string("MaterialExpression") + cls), x, y);
  }
  // The description "Test" is the name compile errors quote, as in Custom expression "Test": input
  // "tsign" is not connected.
  Ref<MaterialExpression> custom(const std::string& code, std::vector<CustomInput> inputs,
                                 CustomMaterialOutputType type = CustomMaterialOutputType::CMOT_FLOAT3) {
    auto c = make("Custom");
    c->set_editor_property("description", std::string("Test"));
    c->set_editor_property("output_type", type);
    c->set_editor_property("inputs", std::move(inputs));
    c->set_editor_property("code", code);
    return c;
  }
};

TEST_F(MaterialFixture, ConnectingChecksPinsAndReplacesAnEarlierLink) {
  auto uv = make("TextureCoordinate");
  auto pos = make("WorldPosition");
  // Add takes two inputs, named "A" and "B" here; "C" names no pin on it.
  auto add = make("Add");
  // Unknown output or input: refused, nothing linked.
  EXPECT_FALSE(MEL::connect_material_expressions(uv, "Nope", add, "A"));
  // The output "" is valid, so this call is refused only because Add has no input "C".
  EXPECT_FALSE(MEL::connect_material_expressions(uv, "", add, "C"));
  EXPECT_TRUE(add->connections.empty());
  // "" is the default pin on both sides; a second link to the same input replaces the first.
  EXPECT_TRUE(MEL::connect_material_expressions(uv, "", add, ""));
  EXPECT_EQ(add->connection("A")->expression, uv);
  // Add's output type follows what feeds A: float2 from TextureCoordinate here, float3 once
  // WorldPosition replaces it.
  EXPECT_EQ(add->output_type(""), "float2");
  EXPECT_TRUE(MEL::connect_material_expressions(pos, "", add, "A"));
  // One connection, not two, shows that the second link to A replaced the first.
  EXPECT_EQ(add->connections.size(), 1u);
  EXPECT_EQ(add->connection("A")->expression, pos);
  EXPECT_EQ(add->output_type(""), "float3");

  // Named outputs and their types; expressions of another material cannot be linked.
  auto vp = make("VectorParameter");
  auto app = make("AppendVector");
  EXPECT_TRUE(MEL::connect_material_expressions(vp, "", app, "A"));
  EXPECT_TRUE(MEL::connect_material_expressions(vp, "A", app, "B"));
  // The two outputs of vp appended together give the float4 that AppendVector reports.
  EXPECT_EQ(app->output_type(""), "float4");
  auto other = ed.create_asset<Material>("/Game/Mat/M_Other");
  // far lives in M_Other, so linking uv to it is refused.
  auto far = MEL::create_material_expression(other, material_expression_class("MaterialExpressionAdd"), 0, 0);
  EXPECT_FALSE(MEL::connect_material_expressions(uv, "", far, "A"));
}

TEST_F(MaterialFixture, PropertiesAreTypedAndDeletingEmptiesTheGraph) {
  auto s = make("ScalarParameter", -900, 40);
  // The int 2 is stored in the float property and reads back as 2.0.
  s->set_editor_property("default_value", 2);  // a whole number fits a float property
  EXPECT_EQ(s->get_editor_property<double>("default_value"), 2.0);
  EXPECT_THROW(s->set_editor_property("default_value", std::string("x")), EditorError);
  // A value of an enum type the property does not take is refused, as is the string above.
  EXPECT_THROW(s->set_editor_property("sampler_type", MaterialSamplerType::SAMPLERTYPE_COLOR), EditorError);
  EXPECT_THROW(make("NoSuchExpression"), EditorError);
  // The y passed to make (40) is what material_expression_editor_y reads back.
  EXPECT_EQ(s->get_editor_property<int>("material_expression_editor_y"), 40);

  m->set_editor_property("blend_mode", BlendMode::BLEND_MASKED);
  EXPECT_EQ(m->blend_mode, BlendMode::BLEND_MASKED);
  EXPECT_TRUE(MEL::connect_material_property(s, "", MaterialProperty::MP_METALLIC));
  // Clears the expressions and the property links together, so the Metallic link made above goes
  // too, and s stops being valid.
  MEL::delete_all_material_expressions(m);
  EXPECT_TRUE(m->expressions.empty());
  EXPECT_TRUE(m->property_inputs.empty());
  EXPECT_FALSE(is_valid(s));
}

TEST_F(MaterialFixture, RecompileReportsUnconnectedInputsAndCodeThatDoesNotCompile) {
  // Only uv0 gets linked before the first recompile, so the report holds exactly one error, naming
  // tsign.
  auto c = custom("return uv0.xyx;", {{"uv0"}, {"tsign"}});
  MEL::connect_material_expressions(make("TextureCoordinate"), "", c, "uv0");
  MEL::recompile_material(m);
  ASSERT_EQ(m->compile_report.errors.size(), 1u);
  EXPECT_EQ(m->compile_report.errors[0], "Custom expression \"Test\": input \"tsign\" is not connected");
  // One recompile gives a compile_count of 1, counting from the fresh fixture.
  EXPECT_EQ(m->compile_count, 1);

  MEL::connect_material_expressions(make("TwoSidedSign"), "", c, "tsign");
  MEL::recompile_material(m);
  EXPECT_TRUE(m->compile_report.errors.empty()) << m->compile_report.errors[0];

  // A float2 cannot give four components: the wrapped code fails like in the engine.
  c->set_editor_property("code", std::string("return uv0.xyzw;"));
  MEL::recompile_material(m);
  ASSERT_EQ(m->compile_report.errors.size(), 1u);
  EXPECT_NE(m->compile_report.errors[0].find("Custom expression \"Test\": ERROR"), std::string::npos);
}

TEST_F(MaterialFixture, PinsFollowThePropertiesAndAssetsThatShapeThem) {
  auto uv = make("TextureCoordinate");
  auto c = custom("return 1;", {{"a"}, {"b"}});
  EXPECT_TRUE(MEL::connect_material_expressions(uv, "", c, "b"));
  // Replacing the inputs list drops pin "b", so the link that used it can no longer be made.
  c->set_editor_property("inputs", std::vector<CustomInput>{{"x"}});
  EXPECT_FALSE(MEL::connect_material_expressions(uv, "", c, "b"));
  EXPECT_TRUE(MEL::connect_material_expressions(uv, "", c, ""));
  EXPECT_EQ(c->input_names(), std::vector<std::string>{"x"});
  EXPECT_EQ(c->output_type("Extra"), "");
  c->set_editor_property("additional_outputs",
                         std::vector<CustomOutput>{{"Extra", CustomMaterialOutputType::CMOT_FLOAT2}});
  EXPECT_EQ(c->output_type("Extra"), "float2");
  EXPECT_EQ(c->output_type(""), "float3");

  // A function call's pins are its function's, read afresh: the asset may change after the call is made.
  auto f = ed.create_asset<MaterialFunction>("/Game/Mat/MF_Test");
  // The function's pins are set after it is made; the call reads them when it is asked, not when
  // it is created.
  f->inputs = {{"In", "float"}};
  f->outputs = {{"Out", "float3"}};
  auto call = make("MaterialFunctionCall");
  call->set_editor_property("material_function", Ref<Object>(f));
  EXPECT_EQ(call->input_names(), std::vector<std::string>{"In"});
  f->inputs.push_back({"Second", "float2"});
  f->outputs = {{"Moved", "float"}};
  EXPECT_TRUE(MEL::connect_material_expressions(uv, "", call, "Second"));
  EXPECT_EQ(call->output_type("Moved"), "float");
  // "Out" vanished when the function's outputs were replaced, so its type is now empty.
  EXPECT_EQ(call->output_type("Out"), "");
}

TEST_F(MaterialFixture, EachProgramTextIsCheckedOnceAndARejectedOneFailsEveryTime) {
  // The same wrapped program in two materials: one check, and the cached rejection still fails the
  // second material, in its report and in the log.
  auto c = custom("return uv0.xyzw;", {{"uv0"}});
  MEL::connect_material_expressions(make("TextureCoordinate"), "", c, "uv0");
  MEL::recompile_material(m);
  ASSERT_EQ(m->compile_report.errors.size(), 1u);
  // Shader checks are counted on the editor, so they are shared by every material in it.
  EXPECT_EQ(ed.shader_checks.checks(), 1);

  auto other = ed.create_asset<Material>("/Game/Mat/M_Other");
  auto c2 = MEL::create_material_expression(other, material_expression_class("MaterialExpressionCustom"), 0, 0);
  c2->set_editor_property("description", std::string("Test"));
  c2->set_editor_property("inputs", std::vector<CustomInput>{{"uv0"}});
  c2->set_editor_property("code", std::string("return uv0.xyzw;"));
  MEL::connect_material_expressions(
      MEL::create_material_expression(other, material_expression_class("MaterialExpressionTextureCoordinate"), 0, 0), "",
      c2, "uv0");
  MEL::recompile_material(other);
  EXPECT_EQ(other->compile_report.errors, m->compile_report.errors);
  // Still 1: the second material reused the cached rejection instead of checking again.
  EXPECT_EQ(ed.shader_checks.checks(), 1);
  int logged = 0;
  for (const auto& line : ed.output_log.lines())
    if (line.text.find(": Custom expression \"Test\": ERROR") != std::string::npos) ++logged;
  // Each failing recompile writes its error to the log, once per material, for two lines in all.
  EXPECT_EQ(logged, 2);

  // A changed text is checked again.
  c->set_editor_property("code", std::string("return uv0.xyx;"));
  MEL::recompile_material(m);
  EXPECT_TRUE(m->compile_report.errors.empty()) << m->compile_report.errors[0];
  // New code text is not in the cache, so it is checked, and the count becomes 2.
  EXPECT_EQ(ed.shader_checks.checks(), 2);
}

TEST_F(MaterialFixture, CustomCodeWithStructsTexturesAndExtraOutputsCompiles) {
  // Structs with member functions at the start of the code (as the node-tree compiler emits),
  // a texture object input and an additional output.
  const std::string code =
      "// generated\nstruct KVX {\n  float3 twice(float3 v) { return v * 2.0; }\n};\nKVX L;\n"
      "Extra = T.Load(int3(0, 0, 0)).r;\nreturn L.twice(float3(Extra, 0.0, 1.0));";
  auto c = custom(code, {{"T"}});
  // The code assigns Extra itself, so declaring it as a float1 output must match that assignment.
  c->set_editor_property("additional_outputs", std::vector<CustomOutput>{{"Extra", CustomMaterialOutputType::CMOT_FLOAT1}});
  MEL::connect_material_expressions(make("TextureObjectParameter"), "", c, "T");
  MEL::recompile_material(m);
  EXPECT_TRUE(m->compile_report.errors.empty()) << m->compile_report.errors[0];
}

}  // namespace
