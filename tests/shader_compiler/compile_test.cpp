/*
 * Tests the shader compiler from node-tree JSON to generated code and result records, using
 * fixture trees built by fx helpers. compile returns the shader text together with its inputs,
 * outputs, material flags, warnings, parameters and an optional displacement record; parts and
 * assemble split and rebuild that text for several trees. Each generated program is checked
 * through fx::hlsl_check, which returns an empty string when the code compiles. The registry is
 * process-wide state, so tests that need TestShader or TestPass register it themselves and do not
 * depend on test order.
 */
#include <cmath>

#include "shader_test.hpp"

#include "shader_compiler/gen.hpp"
#include "shader_compiler/registry.hpp"
#include "shader_compiler/translators.hpp"
#include "shader_compiler/types.hpp"

namespace {

// A shader node for the settings matrix: raises the flags its props name, outputs a neutral closure.
void test_shader(Gen& g, const Json& n) {
  const Json& p = at(n, "props");
  // The OR keeps a flag that an earlier node already raised. A prop that is absent reads as false.
  g.uses.emission = g.uses.emission || p.value("emission", false);
  g.uses.alpha = g.uses.alpha || p.value("alpha", false);
  g.uses.coat = g.uses.coat || p.value("coat", false);
  // A single BSDF output of type SHADER lets the settings matrix isolate the effect of the flags
  // alone.
  g.set(n, "BSDF", "L.closure_none()", "SHADER");
}
// The comma expression runs the registration during static initialisation, before any test in this
// file uses TestShader.
const bool shader_registered = (node({"TestShader"}, test_shader), true);

// Empty pieces are kept. For example, "a\n" gives {"a", ""} and "" gives {""}. This lets tail and
// index arithmetic count a trailing newline as a line.
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::size_t b = 0;
  for (;;) {
    auto e = s.find('\n', b);
    // On the last piece e is npos, so e - b is huge and substr stops at the end of the string.
    out.push_back(s.substr(b, e - b));
    if (e == std::string::npos) return out;
    b = e + 1;
  }
}

std::vector<std::string> tail(const std::string& code, std::size_t n) {
  auto lines = split(code);
  // min stops the iterator from moving before begin when fewer than n lines exist. The cast to a
  // signed type is needed for iterator subtraction.
  return {lines.end() - static_cast<long>(std::min(n, lines.size())), lines.end()};
}

std::vector<std::string> field(const Json& list, const char* key) {
  std::vector<std::string> v;
  // Keeps list order, so comparisons against an expected vector also check the order.
  for (const auto& e : list) v.push_back(e[key].get<std::string>());
  return v;
}

// The text the golden program must show straight after the last field of the closure record.
const std::string LIB_BLOCK_START = "struct KVX {\n\n\nKVXClosure closure_none() {";

TEST(Compile, GoldenValueProgram) {
  Json res = compile(fx::value_tree(0.5), "surface", true);
  std::vector<std::string> keys;
  for (const auto& [k, v] : res.items()) keys.push_back(k);
  // ElementsAre is order-sensitive, so this fixes the order in which items() yields the result
  // keys.
  EXPECT_THAT(keys, testing::ElementsAre("code", "inputs", "outputs", "material", "warnings", "params", "displacement"));
  const std::string code = res["code"];
  EXPECT_EQ(code.substr(0, code.find('\n')), HEADER);
  EXPECT_EQ(code.substr(code.find('\n') + 1, CLOSURE.size()), CLOSURE);
  EXPECT_NE(code.find("  float alpha; float coat; float coat_roughness; float has_normal; };\n" + LIB_BLOCK_START),
            std::string::npos);
  EXPECT_NE(code.find(CLOSURE_LIB + "\n};\nKVX L;\n"), std::string::npos);
  // The surface program builds the closure from the value and a fallback normal from cnorm, with y
  // flipped and the sign set by tsign. It writes the five outputs and returns the base colour.
  EXPECT_THAT(tail(code, 9),
              testing::ElementsAre(
                  "KVX L;", "  KVXClosure surf1 = L.closure_emission(((float3)(P_Value__value)));",
                  "  float3 v2 = (normalize(float3(cnorm.x, -cnorm.y, cnorm.z)) * ((tsign < 0.0) ? -1.0 : 1.0));",
                  "  OutMetallic = surf1.metallic;", "  OutRoughness = surf1.roughness;", "  OutSpecular = surf1.specular;",
                  "  OutEmissive = surf1.emission;",
                  "  OutNormal = ((surf1.has_normal > 0.0) ? float3(surf1.normal.x, -surf1.normal.y, surf1.normal.z) : "
                  "float3(v2.x, -v2.y, v2.z));",
                  "  return surf1.base;"));
  // In parameter mode the value becomes a scalar input carrying its default. cnorm and tsign are
  // extra inputs that only the normal fallback needs.
  EXPECT_EQ(res["inputs"], Json::parse(R"([{"name":"P_Value__value","kind":"scalar","default":0.5},
      {"name":"cnorm","kind":"cycles_normal"},{"name":"tsign","kind":"two_sided_sign"}])"));
  EXPECT_EQ(field(res["outputs"], "name"),
            (std::vector<std::string>{"OutMetallic", "OutRoughness", "OutSpecular", "OutEmissive", "OutNormal"}));
  EXPECT_EQ(res["outputs"][3], Json::parse(R"({"name":"OutEmissive","type":"float3","property":"emissive","expr":"surf1.emission"})"));
  EXPECT_EQ(res["material"].dump(),
            R"({"shading":"default_lit","blend":"opaque","two_sided":true,"tangent_space_normal":false})");
  EXPECT_EQ(res["params"].dump(), R"({"P_Value__value":["scalar",0.5]})");
  EXPECT_TRUE(res["warnings"].empty());
  EXPECT_TRUE(res["displacement"].is_null());
  EXPECT_EQ(fx::hlsl_check(code, res["inputs"], res["outputs"]), "");
}

// Each case gives the tree, the mode, whether parameters are on, the expected last code line, the
// input names, the output count and the material JSON.
TEST(Compile, GoldenVariants) {
  struct Case {
    const char* name;
    Json ir;
    std::string mode;
    bool params;
    std::string last;
    std::vector<std::string> inputs;
    std::size_t outputs;
    std::string material;
  };
  Json culled = fx::value_tree(0.5);
  // With backface_culling set, two_sided becomes false in the material.
  culled["settings"] = {{"backface_culling", true}};
  Json no_value = fx::tree(Json::array({fx::node("Value.001", "ShaderNodeValue")}),
                           {{"surface", Json::array({"Value.001", "Value"})}});
  const std::string lit = R"({"shading":"default_lit","blend":"opaque","two_sided":true,"tangent_space_normal":false})";
  for (const Case& c : std::initializer_list<Case>{
           {"literals", fx::value_tree(0.5), "surface", false, "  return surf1.base;", {"cnorm", "tsign"}, 5, lit},
           {"emission", fx::value_tree(0.5), "emission", true, "  return ((float3)(P_Value__value));",
            {"P_Value__value"}, 0,
            R"({"shading":"unlit","blend":"opaque","two_sided":true,"tangent_space_normal":true})"},
           {"emission literals", fx::value_tree(2), "emission", false, "  return ((float3)(2.0));", {}, 0,
            R"({"shading":"unlit","blend":"opaque","two_sided":true,"tangent_space_normal":true})"},
           {"culled", culled, "surface", true, "  return surf1.base;", {"P_Value__value", "cnorm", "tsign"}, 5,
            R"({"shading":"default_lit","blend":"opaque","two_sided":false,"tangent_space_normal":false})"},
           {"no value", no_value, "surface", true, "  return surf1.base;", {"P_Value_001__value", "cnorm", "tsign"}, 5,
            lit},
       }) {
    // With parameters off, literals are inlined, so the literal cases have no P_ input. Emission
    // mode returns the colour directly, writes no outputs and yields an unlit material whose
    // tangent_space_normal is true.
    Json res = compile(c.ir, c.mode, c.params);
    EXPECT_EQ(tail(res["code"], 1)[0], c.last) << c.name;
    EXPECT_EQ(field(res["inputs"], "name"), c.inputs) << c.name;
    EXPECT_EQ(res["outputs"].size(), c.outputs) << c.name;
    EXPECT_EQ(res["material"].dump(), c.material) << c.name;
    // Parameters exist exactly when parameter mode is on.
    EXPECT_EQ(res["params"].empty(), !c.params) << c.name;
    EXPECT_EQ(fx::hlsl_check(res["code"], res["inputs"], res["outputs"]), "") << c.name;
  }
  // Called with default arguments, compile still records the parameter, so parameter mode is on by
  // default.
  EXPECT_EQ(compile(no_value)["params"].dump(), R"({"P_Value_001__value":["scalar",0.0]})");
}

// Each case sets the TestShader flags and the settings, then checks the outputs, the material and
// the dithering. Outputs always start with the three base names, and the extras appear in the
// order Emissive, Normal, Opacity, Coat, CoatRoughness.
TEST(Compile, SettingsMatrix) {
  struct Case {
    bool emission, alpha, coat;
    Json settings;
    std::vector<std::string> outputs;
    std::string material;
    bool dither;
  };
  const std::vector<std::string> base{"OutMetallic", "OutRoughness", "OutSpecular"};
  // Builds the expected output list as the three base names followed by the extras given.
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> v = base;
    v.insert(v.end(), extra.begin(), extra.end());
    return v;
  };
  // alpha without a blend setting gives masked blending with clip 0.5 and dithering. BLENDED with
  // alpha gives translucent with no clip or dither, and BLENDED without alpha stays opaque. coat
  // switches the shading to clear_coat.
  for (const Case& c : std::initializer_list<Case>{
           {false, false, false, nullptr, with({"OutNormal"}),
            R"({"shading":"default_lit","blend":"opaque","two_sided":true,"tangent_space_normal":false})", false},
           {true, false, false, nullptr, with({"OutEmissive", "OutNormal"}),
            R"({"shading":"default_lit","blend":"opaque","two_sided":true,"tangent_space_normal":false})", false},
           {false, true, false, nullptr, with({"OutNormal", "OutOpacity"}),
            R"({"shading":"default_lit","blend":"masked","two_sided":true,"tangent_space_normal":false,"clip":0.5})", true},
           {false, true, false, {{"blend", "BLENDED"}}, with({"OutNormal", "OutOpacity"}),
            R"({"shading":"default_lit","blend":"translucent","two_sided":true,"tangent_space_normal":false})", false},
           {false, false, false, {{"blend", "BLENDED"}}, with({"OutNormal"}),
            R"({"shading":"default_lit","blend":"opaque","two_sided":true,"tangent_space_normal":false})", false},
           {false, false, true, {{"backface_culling", true}}, with({"OutNormal", "OutCoat", "OutCoatRoughness"}),
            R"({"shading":"clear_coat","blend":"opaque","two_sided":false,"tangent_space_normal":false})", false},
           {true, true, true, {{"backface_culling", false}},
            with({"OutEmissive", "OutNormal", "OutOpacity", "OutCoat", "OutCoatRoughness"}),
            R"({"shading":"clear_coat","blend":"masked","two_sided":true,"tangent_space_normal":false,"clip":0.5})", true},
       }) {
    Json ir = fx::tree(Json::array({fx::node("S", "TestShader", {},
                                             {{"emission", c.emission}, {"alpha", c.alpha}, {"coat", c.coat}})}),
                       {{"surface", Json::array({"S", "BSDF"})}}, c.settings);
    Json res = compile(ir);
    // The flags and settings are printed as the failure label, so a failing case can be
    // identified.
    std::string label = Json{c.emission, c.alpha, c.coat, c.settings}.dump();
    EXPECT_EQ(field(res["outputs"], "name"), c.outputs) << label;
    EXPECT_EQ(res["material"].dump(), c.material) << label;
    auto names = field(res["inputs"], "name");
    // Dithering adds both pixpos and taaidx, each once, so the count is 2 or 0.
    EXPECT_EQ(std::count(names.begin(), names.end(), "pixpos") + std::count(names.begin(), names.end(), "taaidx"),
              c.dither ? 2 : 0)
        << label;
    if (c.alpha) {
      std::string op = res["outputs"][std::find(c.outputs.begin(), c.outputs.end(), "OutOpacity") - c.outputs.begin()]["expr"];
      EXPECT_EQ(op, c.dither ? "L.dither_coverage(surf2.alpha, pixpos, taaidx)" : "surf2.alpha") << label;
    }
    // The dither_coverage helper is emitted into the code exactly when dithering is used.
    EXPECT_EQ(res["code"].get<std::string>().find("float dither_coverage(") != std::string::npos, c.dither) << label;
    EXPECT_EQ(fx::hlsl_check(res["code"], res["inputs"], res["outputs"]), "") << label;
    // The alpha flag changes nothing in emission mode.
    EXPECT_EQ(compile(ir, "emission")["material"]["blend"], "opaque");
  }
}

TEST(Compile, UnregisteredNodeCompilesWithAWarningAndZeroOutputs) {
  // Script declares one VALUE output. Only P is reached from the surface output, so Q and Never
  // produce no warnings. The single expected warning confirms this.
  Json ir = fx::tree(Json::array({fx::node("Script", "ShaderNodeScript", {}, {}, {{"Value", "VALUE"}}),
                                  fx::node("P", "TestPass", {{"In", fx::linked("VALUE", "Script", "Value")}}),
                                  fx::node("Q", "TestPass", {{"In", fx::linked("VALUE", "Script", "Value")}}),
                                  fx::node("Never", "ShaderNodeNeverReached")}),
                     {{"surface", Json::array({"P", "Out"})}});
  // TestPass is registered by the generator tests of this program; register here as well for
  // independence from test order.
  node({"TestPass"}, [](Gen& g, const Json& n) { g.set(n, "Out", "(" + g.inp(n, "In", "VALUE") + " + 1.0)", "VALUE"); });
  Json res = compile(ir, "surface", false);
  EXPECT_EQ(res["warnings"], Json::array({"Script (ShaderNodeScript) has no Unreal equivalent - its outputs are 0"}));
  // The unregistered output reads as 0.0, so P's statement becomes a plain 0.0 + 1.0.
  EXPECT_NE(res["code"].get<std::string>().find("  float v1 = (0.0 + 1.0);"), std::string::npos);
  // No outs at all: reading one of its outputs fails.
  Json bad = fx::tree(Json::array({fx::node("Script", "ShaderNodeScript"),
                                   fx::node("P", "TestPass", {{"In", fx::linked("VALUE", "Script", "Value")}})}),
                      {{"surface", Json::array({"P", "Out"})}});
  EXPECT_THROW(compile(bad), Unsupported);
}

// find_translator returns the registered translator, or nullptr for an unknown type. node maps
// every name given to one translator and returns it. Registering a name again replaces its earlier
// entry.
TEST(Registry, ValueAndRgbAreRegisteredAndRegistrationReplaces) {
  EXPECT_EQ(find_translator("ShaderNodeValue"), &_value);
  EXPECT_EQ(find_translator("ShaderNodeRGB"), &_rgb);
  EXPECT_EQ(find_translator("ShaderNodeNope"), nullptr);
  Translator a = [](Gen&, const Json&) {};
  Translator b = [](Gen&, const Json&) {};
  EXPECT_EQ(node({"TestX", "TestY"}, a), a);
  EXPECT_EQ(NODES().at("TestX"), NODES().at("TestY"));
  node({"TestY"}, b);
  EXPECT_EQ(NODES().at("TestY"), b);
}

// In parameter mode a constant node becomes a parameter name and emits no statement. In literal
// mode it becomes a literal expression.
TEST(ValueRgb, ConstantsBecomeParametersWithoutStatements) {
  Json ir = fx::tree(Json::array({fx::node("RGB", "ShaderNodeRGB"), fx::node("V", "ShaderNodeValue", {}, {{"value", 2}}),
                                  fx::node("A", "TestPass", {{"In", fx::linked("VALUE", "V", "Value")}}),
                                  fx::node("B", "TestPass", {{"In", fx::linked("VALUE", "V", "Value")}})}),
                     {{"surface", Json::array({"RGB", "Color"})}});
  Gen g(ir);
  // Without a color prop, the RGB node defaults to grey 0.5 with alpha 1. Its output takes .xyz of
  // the four-component parameter and keeps the type RGBA.
  EXPECT_EQ(g.output("RGB", "Color"), (Out{"P_RGB__color.xyz", "RGBA"}));
  // Only RGB has been requested at this point, so only its parameter is collected.
  EXPECT_EQ(g.params.take().dump(), R"({"P_RGB__color":["vector",[0.5,0.5,0.5,1.0]]})");
  EXPECT_EQ(g.output("V", "Value"), (Out{"P_V__value", "VALUE"}));  // consumed twice, still no variable
  EXPECT_TRUE(g.lines.empty());
  Gen lit(ir, "surface", false);
  // Literal mode drops alpha and prints each number with a decimal point, so 2 becomes 2.0.
  EXPECT_EQ(lit.output("RGB", "Color").expr, "float3(0.5, 0.5, 0.5)");
  EXPECT_EQ(lit.output("V", "Value").expr, "2.0");
  // A node without a props object makes compile throw KeyError.
  Json noprops = fx::tree(Json::array({Json{{"id", "V"}, {"type", "ShaderNodeValue"}, {"in", Json::object()}}}),
                          {{"surface", Json::array({"V", "Value"})}});
  EXPECT_THROW(compile(noprops), KeyError);
}

// ------------------------------------------------------------------ displacement program

Json disp_tree(const Json& midlevel, const Json& scale, const std::string& method = "DISPLACEMENT") {
  // Height is fixed at 0.5, and only Midlevel and Scale vary between cases.
  Json in = Json::object();
  in["Height"] = fx::sock("VALUE", 0.5);
  // A discarded value stands for a socket without a stored value.
  in["Midlevel"] = midlevel.is_discarded() ? fx::sock("VALUE") : fx::sock("VALUE", midlevel);
  in["Scale"] = scale.is_discarded() ? fx::sock("VALUE") : fx::sock("VALUE", scale);
  // The method goes into settings.displacement, and the tree's displacement output is the node's
  // Displacement socket.
  return fx::tree(Json::array({fx::node("Disp", "ShaderNodeDisplacement", in)}),
                  {{"displacement", Json::array({"Disp", "Displacement"})}}, {{"displacement", method}});
}

const char* const RANGE_UNKNOWN =
    "displacement range unknown - Nanite displacement magnitude set to 1 m (offsets beyond +-50 cm are clipped)";

bool has(const Json& list, const std::string& text) {
  for (const auto& x : list)
    if (x == text) return true;
  return false;
}

TEST(Displacement, MagnitudeIsTheSmallestPowerOfTwoAtOrAboveTheRange) {
  struct Case {
    Json midlevel, scale;
    double magnitude;
  };
  for (const Case& c : std::initializer_list<Case>{
           {0.5, 1.0, 128.0},
           {0.0, 1.0, 256.0},
           {1.0, 1.0, 256.0},
           {0.25, 1.0, 256.0},
           {0.75, 1.0, 256.0},
           {0.5, -2.0, 256.0},
           {0.5, 0.8, 128.0},  // range 100
           {0.0, 0.512, 128.0},  // range exactly 128
           {0.0, 0.0002, 0.0625},  // range 0.05
           {Json(), 1.0, 256.0},  // null midlevel counts as 0.0
           {Json(Json::value_t::discarded), Json(Json::value_t::discarded), 128.0},  // no stored values: 0.5 and 1.0
       }) {
    Json rec = _displacement(disp_tree(c.midlevel, c.scale), false);
    EXPECT_EQ(rec["magnitude"].get<double>(), c.magnitude) << c.midlevel << " " << c.scale;
    EXPECT_FALSE(has(rec["warnings"], RANGE_UNKNOWN));
    // The program recentres the offset at 0.5 and divides it by the magnitude, which _f prints the
    // same way the code does.
    EXPECT_EQ(tail(rec["code"], 1)[0].substr(0, 16), "  return 0.5 + v");
    EXPECT_TRUE(tail(rec["code"], 1)[0].ends_with(" / " + _f(c.magnitude) + ";"));
  }
  // Each power of two in the tested span maps to itself, and the next double above it maps to the
  // next power.
  for (int e = -4; e <= 1023; ++e) {
    double p = std::ldexp(1.0, e);
    ASSERT_EQ(displacement_magnitude(p), p) << e;
    // The upper guard avoids doubling 2^1023, which would overflow.
    if (e < 1023) {
      ASSERT_EQ(displacement_magnitude(std::nextafter(p, HUGE_VAL)), 2 * p) << e;
    }
    if (e > -4) {
      ASSERT_EQ(displacement_magnitude(std::nextafter(p, 0.0)), p) << e;
    }
  }
  EXPECT_EQ(displacement_magnitude(1e-300), 0.0625);
  EXPECT_EQ(displacement_magnitude(std::ldexp(1.0, 30)), std::ldexp(1.0, 30));
}

// A range is unknown when the scale is zero, null, linked to another node, or when a plain value
// drives the output with no Displacement node. Each of these gives magnitude 100 and the warning.
TEST(Displacement, UnknownRangeWarnsAndUsesOneMetre) {
  const char* warning = RANGE_UNKNOWN;
  Json linked_scale = disp_tree(0.5, 1.0);
  linked_scale["nodes"].push_back(fx::node("V", "ShaderNodeValue", {}, {{"value", 2.0}}));
  linked_scale["nodes"][0]["in"]["Scale"] = fx::linked("VALUE", "V", "Value");
  Json value_only = fx::tree(Json::array({fx::node("V", "ShaderNodeValue", {}, {{"value", 0.3}})}),
                             {{"displacement", Json::array({"V", "Value"})}});
  // A null scale behaves like a zero scale here.
  for (const Json& ir : {disp_tree(0.5, 0.0), disp_tree(0.5, nullptr), linked_scale, value_only}) {
    Json rec = _displacement(ir, false);
    EXPECT_EQ(rec["magnitude"].get<double>(), 100.0) << ir;
    EXPECT_TRUE(has(rec["warnings"], warning));
    EXPECT_TRUE(tail(rec["code"], 1)[0].ends_with(" / 100.0;"));
  }
  Json rec = _displacement(value_only, false);
  // Without parameters, the only inputs are the object axes and the tangent-frame vectors, listed
  // in this order.
  EXPECT_EQ(field(rec["inputs"], "name"), (std::vector<std::string>{"oax", "oay", "oaz", "tbit", "ttan", "vnorm"}));
  EXPECT_TRUE(rec["params"].empty());
  std::vector<std::string> keys;
  for (const auto& [k, v] : rec.items()) keys.push_back(k);
  EXPECT_THAT(keys, testing::ElementsAre("code", "inputs", "magnitude", "params", "warnings"));
  // The value is splatted to float3, taken into object space, projected onto the normalised
  // object-space normal and scaled by 100, then recentred and divided by the magnitude.
  EXPECT_THAT(tail(rec["code"], 3),
              testing::ElementsAre(
                  "  float3 v1 = ((float3)(0.3));",
                  "  float v2 = 100.0 * dot(L.dir_world_to_obj(v1, (float3(oax.x, -oax.y, oax.z)), (-float3(oay.x, "
                  "-oay.y, oay.z)), (float3(oaz.x, -oaz.y, oaz.z))), L.safe_normalize(L.rot_to_obj(float3(vnorm.x, "
                  "-vnorm.y, vnorm.z), (float3(oax.x, -oax.y, oax.z)), (-float3(oay.x, -oay.y, oay.z)), (float3(oaz.x, "
                  "-oaz.y, oaz.z)))));",
                  "  return 0.5 + v2 / 100.0;"));
  EXPECT_EQ(split(rec["code"])[0], "// Corvane - displacement of Blender's node tree (Nanite tessellation).");
  // The displacement program has no outputs and returns a float.
  EXPECT_EQ(fx::hlsl_check(rec["code"], rec["inputs"], Json::array(), "float"), "");
  // With parameters on, the value's parameter comes first among the inputs.
  Json with_params = _displacement(value_only, true);
  EXPECT_EQ(field(with_params["inputs"], "name")[0], "P_V__value");
  EXPECT_EQ(with_params["params"].dump(), R"({"P_V__value":["scalar",0.3]})");
}

TEST(Displacement, NonFiniteMidlevelOrScaleIsRefused) {
  for (const auto& [mid, scale] : std::initializer_list<std::pair<Json, Json>>{
           {std::nan(""), 1.0}, {0.5, HUGE_VAL}, {0.5, -HUGE_VAL}, {0.5, "nan"}, {0.5, 1e308}}) {
    EXPECT_THROW(_displacement(disp_tree(mid, scale), false), Unsupported) << mid << " " << scale;
  }
  EXPECT_THROW(_displacement(disp_tree(0.5, Json::array({1})), false), TypeError);
  // A shader at the displacement output.
  Json shader = fx::tree(Json::array({fx::node("S", "TestShader")}), {{"displacement", Json::array({"S", "BSDF"})}});
  try {
    _displacement(shader, false);
    FAIL();
  } catch (const Unsupported& e) {
    EXPECT_STREQ(e.what(), "a shader plugged into a VECTOR socket");
  }
}

// Surface: a Value node. Displacement: Displacement(Height <- Math-like node fed by an unsupported
// node), so the displacement subtree emits a statement and a warning each time it is translated.
Json full_tree(const Json& method) {
  Json ir = disp_tree(0.5, 1.0);
  ir["nodes"][0]["in"]["Height"] = fx::linked("VALUE", "Add", "Out");
  ir["nodes"].push_back(fx::node("Add", "TestPass", {{"In", fx::linked("VALUE", "Noise", "Fac")}}));
  ir["nodes"].push_back(fx::node("Noise", "ShaderNodeTexMystery", {}, {}, {{"Fac", "VALUE"}}));
  ir["nodes"].push_back(fx::node("Value", "ShaderNodeValue", {}, {{"value", 0.5}}));
  ir["out"]["surface"] = Json::array({"Value", "Value"});
  // A null method removes settings altogether, which exercises the default method.
  if (method.is_null())
    ir.erase("settings");
  else
    ir["settings"] = {{"displacement", method}};
  return ir;
}

// With no method set, the result is the same as BUMP. BOTH and DISPLACEMENT also convert the
// normal from object space and add a program, but only in surface mode. NONE does neither.
TEST(Displacement, CompileBumpsTheNormalAndAddsTheProgramForTheDisplacingMethods) {
  // The same lambda as in the unregistered-node test, registered again so this test does not
  // depend on test order.
  node({"TestPass"}, [](Gen& g, const Json& n) { g.set(n, "Out", "(" + g.inp(n, "In", "VALUE") + " + 1.0)", "VALUE"); });
  const std::string warning = "Noise (ShaderNodeTexMystery) has no Unreal equivalent - its outputs are 0";
  struct Case {
    Json method;
    std::string mode;
    bool bump, object_space, program;
  };
  for (const Case& c : std::initializer_list<Case>{
           {nullptr, "surface", true, false, false},
           {"BUMP", "surface", true, false, false},
           {"BOTH", "surface", true, true, true},
           {"DISPLACEMENT", "surface", true, true, true},
           {"DISPLACEMENT", "emission", true, true, false},
           {"NONE", "surface", false, false, false},
       }) {
    std::string label = c.method.dump() + " " + c.mode;
    Json res = compile(full_tree(c.method), c.mode, true);
    const std::string code = res["code"];
    auto lines = split(code);
    // The displacement subtree is translated at the two offsets and at the shaded point.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.find(" = (0.0 + 1.0);") != std::string::npos; }),
              c.bump ? 3 : 0)
        << label;
    EXPECT_EQ(code.find("L.n_obj_to_world(") != std::string::npos, c.object_space) << label;
    EXPECT_EQ(res["displacement"].is_null(), !c.program) << label;
    // Each translation of the subtree warns once about Noise, and the displacement program adds
    // one more warning.
    std::vector<std::string> warnings(c.bump ? 3 : 0, warning);
    if (c.program) warnings.push_back(warning);
    EXPECT_EQ(res["warnings"], Json(warnings)) << label;
    if (c.mode == "surface") {
      EXPECT_EQ(fx::hlsl_check(code, res["inputs"], res["outputs"]), "") << label;
      if (c.bump) {
        // The normal output falls back to the bumped normal, not to the raw shading normal.
        std::string nf = lines[lines.size() - 7 - (res["outputs"].size() - 5)];
        // The fallback is a plain copy of another variable, the bumped normal, rather than a
        // rebuilt shading normal.
        EXPECT_THAT(nf, testing::MatchesRegex("  float3 v[0-9]+ = v[0-9]+;")) << label;
      }
    }
    if (c.program) {
      const Json& d = res["displacement"];
      std::vector<std::string> keys;
      for (const auto& [k, v] : d.items()) keys.push_back(k);
      EXPECT_THAT(keys, testing::ElementsAre("code", "inputs", "magnitude"));
      EXPECT_EQ(d["magnitude"].get<double>(), 128.0);
      EXPECT_EQ(fx::hlsl_check(d["code"], d["inputs"], Json::array(), "float"), "") << label;
    }
    // The bump stage registers the displacement subtree's parameters before the surface's own.
    EXPECT_EQ(res["params"]["P_Value__value"].dump(), R"(["scalar",0.5])") << label;
    // When bumping, a displacement parameter is the first key, so P_Value__value is no longer
    // first.
    EXPECT_EQ(res["params"].begin().key() != "P_Value__value", c.bump) << label;
    EXPECT_EQ(res["params"].contains("P_Disp__Scale"), c.bump) << label;
  }
}

// ------------------------------------------------------------------ parts and assemble

TEST(Assemble, PartsOfAValueTree) {
  // With default arguments, parts returns a literal emission-style expression with no body, no
  // inputs and no warnings.
  Json p = parts(fx::value_tree(0.5));
  EXPECT_EQ(p.dump(), R"j({"body":[],"ret":"((float3)(0.5))","need":[],"structs":[],"inputs":{},"warnings":[]})j");
  Json q = parts(fx::value_tree(0.5), "emission", true);
  EXPECT_EQ(q["ret"], "((float3)(P_Value__value))");
  EXPECT_EQ(q["inputs"].dump(), R"({"P_Value__value":{"kind":"scalar","default":0.5}})");
  // Surface mode wraps the value in a closure statement and returns its base colour.
  Json s = parts(fx::value_tree(0.5), "surface");
  EXPECT_EQ(s["ret"], "surf1.base");
  EXPECT_EQ(s["body"], Json::array({"  KVXClosure surf1 = L.closure_emission(((float3)(0.5)));"}));
}

TEST(Assemble, LayoutSelectorWrapAndExtraLibrary) {
  // The second body has no statements, so its block holds only the return.
  std::vector<BodyPair> three{{{"  float a = 1.0;"}, "a1"}, {{}, "b"}, {{"  float c = 2.0;"}, "c"}};
  // The selector picks body i when s < i + 0.5, so s = 1 returns b. Each return goes through the
  // wrap format, and the final line returns zero when no guard matches.
  std::string code = assemble(three, {}, {}, std::string("s"), "max(%s, float3(0.0, 0.0, 0.0))");
  EXPECT_THAT(tail(code, 13),
              testing::ElementsAre("KVX L;", "if (s < 0.5) {", "  float a = 1.0;",
                                   "  return max(a1, float3(0.0, 0.0, 0.0));", "}", "if (s < 1.5) {",
                                   "  return max(b, float3(0.0, 0.0, 0.0));", "}", "if (s < 2.5) {", "  float c = 2.0;",
                                   "  return max(c, float3(0.0, 0.0, 0.0));", "}", "return float3(0.0, 0.0, 0.0);"));
  // With no bodies but a selector, only the zero fallback is emitted.
  EXPECT_THAT(tail(assemble({}, {}, {}, std::string("s")), 2),
              testing::ElementsAre("KVX L;", "return float3(0.0, 0.0, 0.0);"));
  // Without a selector, only the first body is emitted, and it is returned without a guard or
  // wrap.
  EXPECT_THAT(tail(assemble(three, {}, {}), 3), testing::ElementsAre("KVX L;", "  float a = 1.0;", "  return a1;"));
  // Neither bodies nor a selector means there is nothing to return, which raises IndexError.
  EXPECT_THROW(assemble({}, {}, {}), IndexError);
  EXPECT_THROW(assemble(three, {}, {}, std::nullopt, "%s %s"), corvane::Error);
  std::string extra = assemble(three, {}, {}, std::nullopt, "%s", "float f() { return 1.0; }");
  // The extra text is appended straight after the last library function with no newline, inside
  // the library struct.
  EXPECT_NE(extra.find("  return c;\n}float f() { return 1.0; }\n};\nKVX L;"), std::string::npos);
  // A struct named twice is declared once, in name order, before the closure record.
  std::string st = assemble(three, {"KVXVoronoiOutput", "KVXVoronoiParams", "KVXVoronoiOutput"}, {"safe_divide3"});
  auto lines = split(st);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.starts_with("struct KVXVoronoiOutput"); }), 1);
  EXPECT_LT(st.find("struct KVXVoronoiOutput"), st.find("struct KVXVoronoiParams"));
  EXPECT_LT(st.find("struct KVXVoronoiParams"), st.find("struct KVXClosure"));
  EXPECT_LT(st.find("float safe_divide("), st.find("float3 safe_divide3("));
  // Unknown struct or function names raise KeyError rather than being skipped.
  EXPECT_THROW(assemble(three, {"NoSuchStruct"}, {}), KeyError);
  EXPECT_THROW(assemble(three, {}, {"no_such_function"}), KeyError);
}

TEST(Assemble, TwoTreesCompileUnderGlslang) {
  Json rgb = fx::tree(Json::array({fx::node("RGB", "ShaderNodeRGB", {}, {{"color", {0.2, 0.4, 0.6, 1.0}}})}),
                      {{"surface", Json::array({"RGB", "Color"})}});
  Json a = parts(fx::value_tree(0.25), "emission", true);
  Json b = parts(rgb, "surface", true);
  // The two bodies become the selector's cases 0 and 1, emission first.
  std::vector<BodyPair> bodies{{a["body"].get<std::vector<std::string>>(), a["ret"]},
                               {b["body"].get<std::vector<std::string>>(), b["ret"]}};
  std::vector<std::string> structs{"KVXVoronoiOutput"}, need{"safe_divide3"};
  std::string code = assemble(bodies, structs, need, std::string("sel"), "max(%s, float3(0.0, 0.0, 0.0))");
  Json inputs = Json::array({{{"name", "sel"}, {"kind", "scalar"}}});
  for (const Json* p : {&a, &b})
    for (const auto& [name, rec] : (*p)["inputs"].items()) inputs.push_back(Json{{"name", name}, {"kind", rec["kind"]}});
  EXPECT_EQ(fx::hlsl_check(code, inputs, Json::array()), "");
}

}  // namespace
