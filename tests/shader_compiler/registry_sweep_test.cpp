// Every registered node type, in each of its modes, compiled into one program per type and checked
// under glslang; and what hostile trees can and cannot do to the generated code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "memo.hpp"
#include "shader_compiler/compile.hpp"
#include "shader_compiler/gen.hpp"
#include "shader_compiler/registry.hpp"
#include "shader_compiler/translators.hpp"

namespace {

using fx::Json;
using ::testing::HasSubstr;

// Every combination of the listed property values.
std::vector<Json> product(const std::vector<std::pair<std::string, std::vector<Json>>>& axes) {
  // Starts from one empty object and, axis by axis, replaces each partial combination with one
  // copy per value, so earlier axes vary slowest: axes of 2 and 3 values give 6 objects. An axis
  // with no values empties the result.
  std::vector<Json> out{Json::object()};
  for (const auto& [key, values] : axes) {
    std::vector<Json> next;
    for (const Json& base : out)
      for (const Json& v : values) {
        Json p = base;
        p[key] = v;
        next.push_back(p);
      }
    out = std::move(next);
  }
  return out;
}

// Wraps C strings as JSON strings so name lists can be passed where JSON values are expected.
std::vector<Json> strings(std::initializer_list<const char*> v) {
  std::vector<Json> out;
  for (const char* s : v) out.push_back(s);
  return out;
}

// Built once on first call and shared by the RGBA Mix and the MixRGB rows.
const std::vector<Json>& BLENDS() {
  static const std::vector<Json> v =
      strings({"MIX", "ADD", "MULTIPLY", "SCREEN", "OVERLAY", "SUBTRACT", "DIVIDE", "DIFFERENCE", "EXCLUSION", "DARKEN",
               "LIGHTEN", "DODGE", "BURN", "HUE", "SATURATION", "VALUE", "COLOR", "SOFT_LIGHT", "LINEAR_LIGHT"});
  return v;
}

// The modes of the types that have them; a type without a row is swept in its default mode.
std::map<std::string, std::vector<Json>> modes() {
  // Math operations are the keys of MATH; vector math operations are the op of each VMATH entry.
  std::vector<Json> math_ops, vmath_ops;
  for (const auto& [op, t] : corvane_shader::MATH()) math_ops.push_back(op);
  for (const auto& e : corvane_shader::VMATH()) vmath_ops.push_back(e.op);
  const auto dims = strings({"1D", "2D", "3D", "4D"});
  // Mix: float and vector each with clamp_factor, one non-uniform vector, then every blend type on
  // colours with clamp_result.
  std::vector<Json> mix = product({{"data_type", strings({"FLOAT", "VECTOR"})}, {"clamp_factor", {true}}});
  mix.push_back({{"data_type", "VECTOR"}, {"factor_mode", "NON_UNIFORM"}});
  for (Json& p : product({{"data_type", {"RGBA"}}, {"blend_type", BLENDS()}, {"clamp_result", {true}}})) mix.push_back(p);
  // Independent choices are swept one axis at a time where the full product would only repeat code.
  std::vector<Json> voronoi = product({{"voronoi_dimensions", dims},
                                       {"feature", strings({"F1", "F2", "SMOOTH_F1", "DISTANCE_TO_EDGE", "N_SPHERE_RADIUS"})}});
  // Distance metrics are appended alone, each with dimensions and feature left at their defaults;
  // image extension and noise normalize below are added the same way.
  for (Json& p : product({{"distance", strings({"MANHATTAN", "CHEBYCHEV", "MINKOWSKI"})}})) voronoi.push_back(p);
  std::vector<Json> image = product({{"projection", strings({"FLAT", "BOX", "SPHERE", "TUBE"})},
                                     {"interpolation", strings({"Linear", "Closest", "Cubic", "Smart"})}});
  for (Json& p : product({{"extension", strings({"EXTEND", "CLIP", "MIRROR"})}})) image.push_back(p);
  std::vector<Json> noise = product({{"noise_dimensions", dims},
                                     {"noise_type", strings({"FBM", "MULTIFRACTAL", "HETERO_TERRAIN", "HYBRID_MULTIFRACTAL",
                                                             "RIDGED_MULTIFRACTAL"})}});
  noise.push_back({{"normalize", false}});
  // Each row maps a type to its property sets, and each set is one variant the sweep compiles.
  return {
      {"ShaderNodeMath", product({{"operation", math_ops}, {"use_clamp", {true}}})},
      {"ShaderNodeVectorMath", product({{"operation", vmath_ops}})},
      {"ShaderNodeMix", mix},
      {"ShaderNodeMixRGB", product({{"blend_type", BLENDS()}, {"use_clamp", {true}}})},
      {"ShaderNodeMapRange", product({{"data_type", strings({"FLOAT", "FLOAT_VECTOR"})},
                                      {"interpolation_type", strings({"LINEAR", "STEPPED", "SMOOTHSTEP", "SMOOTHERSTEP"})},
                                      {"clamp", {true}}})},
      {"ShaderNodeClamp", product({{"clamp_type", strings({"MINMAX", "RANGE"})}})},
      {"ShaderNodeSeparateColor", product({{"mode", strings({"RGB", "HSV", "HSL"})}})},
      {"ShaderNodeCombineColor", product({{"mode", strings({"RGB", "HSV", "HSL"})}})},
      {"ShaderNodeMapping", product({{"vector_type", strings({"POINT", "TEXTURE", "VECTOR", "NORMAL"})}})},
      {"ShaderNodeVectorRotate", product({{"rotation_type", strings({"AXIS_ANGLE", "X_AXIS", "Y_AXIS", "Z_AXIS", "EULER_XYZ"})},
                                          {"invert", {false, true}}})},
      {"ShaderNodeTexGradient", product({{"gradient_type", strings({"LINEAR", "QUADRATIC", "EASING", "DIAGONAL", "SPHERICAL",
                                                                    "QUADRATIC_SPHERE", "RADIAL"})}})},
      {"ShaderNodeTexMagic", product({{"turbulence_depth", {0, 2, 10}}})},
      {"ShaderNodeTexNoise", noise},
      {"ShaderNodeTexWhiteNoise", product({{"noise_dimensions", dims}})},
      {"ShaderNodeTexVoronoi", voronoi},
      {"ShaderNodeTexWave", product({{"wave_type", strings({"BANDS", "RINGS"})},
                                     {"bands_direction", strings({"X", "Y", "Z", "DIAGONAL"})},
                                     {"rings_direction", strings({"X", "SPHERICAL"})},
                                     {"wave_profile", strings({"SIN", "SAW", "TRI"})}})},
      {"ShaderNodeTexGabor", product({{"gabor_type", strings({"2D", "3D"})}})},
      {"ShaderNodeTexImage", image},
      {"ShaderNodeTexEnvironment", product({{"projection", strings({"EQUIRECTANGULAR", "MIRROR_BALL"})},
                                            {"interpolation", strings({"Linear", "Closest", "Cubic"})}})},
  };
}

// Data some node types carry beside their sockets and properties.
void add_node_data(Json& n) {
  // A node gets only the extras matching its type; the image name im matches the images entry
  // complete_node adds, and the curve holds four tables of three samples.
  const std::string type = n["type"];
  if (type == "ShaderNodeValToRGB")
    n["ramp"] = {{"interp", "LINEAR"}, {"mode", "RGB"}, {"stops", {{0.0, {1, 0, 0, 1}}, {1.0, {0, 0, 1, 1}}}}};
  if (type == "ShaderNodeRGBCurve" || type == "ShaderNodeVectorCurve" || type == "ShaderNodeFloatCurve")
    n["curve"] = {{"min", 0.0}, {"max", 1.0}, {"tables", {{0, 0.5, 1}, {0, 0.25, 1}, {0, 1, 1}, {0, 0.5, 1}}}};
  if (type == "ShaderNodeTexImage" || type == "ShaderNodeTexEnvironment") n["props"]["image"] = "im";
  if (type == "ShaderNodeLightPath") n["outs"] = {{"Is Camera Ray", "VALUE"}, {"Ray Length", "VALUE"}};
}

// Outputs that some translators write only when something reads them; the sweep reads them all.
const std::map<std::string, std::vector<const char*>> READ_ONLY_WHEN_ASKED = {
    {"ShaderNodeTexCoord", {"Generated", "UV", "Object", "Normal", "Camera", "Window", "Reflection"}},
    {"ShaderNodeNewGeometry", {"Position", "Normal", "True Normal", "Incoming", "Tangent"}},
    {"ShaderNodeObjectInfo", {"Random"}},
};

// A node of `type` with `props` and every socket its translator insists on (found by translating it
// and adding each socket it reports missing, as a plain number), and the outputs it sets.
std::pair<Json, std::vector<std::string>> complete_node(const std::string& type, const Json& props) {
  // Starts with no sockets; each round translates the node in a fresh tree and, if a socket is
  // reported missing, adds it and tries again.
  Json n = fx::node("N", type, {}, props);
  add_node_data(n);
  for (int round = 0; round < 64; ++round) {
    Json ir = fx::tree(Json::array({n}), Json::object());
    ir["images"] = {{"im", {{"name", "im"}}}};
    try {
      // Emission mode with parameters on, the options the sweep compiles with.
      corvane_shader::Gen g(ir, "emission", true);
      if (auto it = READ_ONLY_WHEN_ASKED.find(type); it != READ_ONLY_WHEN_ASKED.end())
        for (const char* out : it->second) g.used.put("N", out);
      g.node("N");
      std::vector<std::string> outs;
      // Memo entries are keyed by (node id, output); the entries of node N are the outputs it set,
      // sorted for a stable order.
      for (const auto& [key, out] : fx::memo(g))
        if (key.first == "N") outs.push_back(key.second);
      std::sort(outs.begin(), outs.end());
      return {n, outs};
    } catch (const corvane_shader::Unsupported& e) {
      // Only a missing-socket error names a socket after this marker; any other Unsupported is
      // rethrown.
      const std::string what = e.what(), marker = ": no input ";
      auto at = what.find(marker);
      if (at == std::string::npos) throw;
      const std::string name = what.substr(at + marker.size());
      // A closure socket takes another shader node's output; a plain number elsewhere.
      n["in"][name] = name.rfind("Shader", 0) == 0 ? fx::sock("SHADER") : fx::sock("VALUE", 0.5);
    }
  }
  // Sixty-four rounds without success means missing sockets kept being reported.
  throw std::runtime_error(type + ": too many missing sockets");
}

TEST(RegistrySweep, EveryTypeInEveryModeCompilesUnderGlslang) {
  // Each type whose name starts with ShaderNode, in each variant, contributes one body per output;
  // all are merged into one program whose scalar input sel picks the body, and that program must
  // pass hlsl_check.
  const auto table = modes();
  for (const auto& [type, fn] : corvane_shader::NODES()) {
    if (type.rfind("ShaderNode", 0) != 0) continue;  // stand-ins that other tests register
    SCOPED_TRACE(type);
    auto it = table.find(type);
    // Types without a row are swept once with empty properties.
    std::vector<Json> variants = it == table.end() ? std::vector<Json>{Json::object()} : it->second;
    std::vector<corvane_shader::BodyPair> bodies;
    std::set<std::string> structs, need;
    std::map<std::string, Json> inputs;
    for (const Json& props : variants) {
      auto [n, outs] = complete_node(type, props);
      // A variant that sets no output would add nothing to the program.
      ASSERT_FALSE(outs.empty()) << props.dump();
      for (const auto& out : outs) {
        Json ir = fx::tree(Json::array({n}), {{"surface", Json::array({"N", out})}});
        ir["images"] = {{"im", {{"name", "im"}}}};
        // parts yields one output's body, return expression, structs, helper needs and inputs,
        // which are pooled across every variant of the type.
        Json p = corvane_shader::parts(ir, "emission", true);
        bodies.push_back({p["body"].get<std::vector<std::string>>(), p["ret"].get<std::string>()});
        for (const auto& s : p["structs"]) structs.insert(s.get<std::string>());
        for (const auto& s : p["need"]) need.insert(s.get<std::string>());
        // Inputs are pooled by name; a later record for the same name replaces the earlier one.
        for (const auto& [name, rec] : p["inputs"].items()) inputs[name] = rec;
      }
    }
    // The selector that assemble is told to use, declared as a scalar input defaulting to 0.
    inputs["sel"] = {{"kind", "scalar"}, {"default", 0.0}};
    Json in = Json::array();
    // Each record is taken by value, so adding its name leaves the map unchanged.
    for (auto [name, rec] : inputs) {
      rec["name"] = name;
      in.push_back(rec);
    }
    std::string code = corvane_shader::assemble(bodies, {structs.begin(), structs.end()}, {need.begin(), need.end()},
                                                std::string("sel"));
    EXPECT_EQ(fx::hlsl_check(code, in, Json::array()), "") << bodies.size() << " bodies";
  }
}

// ---------------------------------------------------------------- hostile trees

// What an attacker controls: ids, socket names, property values, image names. None of it may reach
// the program except inside a sanitised identifier, and the program must still compile.
TEST(HostileInput, PeerTextNeverReachesTheCodeOutsideIdentifiers) {
  // Quotes, a line break, comment closers and braces, statement text, non-ASCII bytes, and one
  // 4000-byte string ending in a comment closer.
  const std::vector<std::string> evil = {"a\"b", "x\ny", "*/ }", "};{", "; return 0;", "\xc3\xa9\xe2\x82\xac",
                                         std::string(4000, 'Z') + "*/"};
  for (const std::string& s : evil) {
    SCOPED_TRACE(s.substr(0, 20));
    // The same string is the image node's id, its image name and each of its enumerated
    // properties.
    Json img = fx::node(s, "ShaderNodeTexImage", {},
                        {{"image", s}, {"extension", s}, {"interpolation", s}, {"projection", s}});
    // The Mix node's factor is linked to the image's Alpha, it carries an extra socket named by
    // the string, and its interpolation is the string too.
    Json mix = fx::node("M" + s, "ShaderNodeMix",
                        {{"Factor_Float", fx::linked("VALUE", s, "Alpha")},
                         {"A_Float", fx::sock("VALUE", 0.5)},
                         {"B_Float", fx::sock("VALUE", 0.25)},
                         {s, fx::sock("VALUE", 1.0)}},
                        {{"data_type", "FLOAT"}, {"interpolation", s}});
    // The Math node's operation is the string and its first input is linked to the mix, so the
    // whole chain reaches the surface output.
    Json math = fx::node(s + "m", "ShaderNodeMath",
                         {{"Value", fx::linked("VALUE", "M" + s, "Result_Float")}, {"Value_001", fx::sock("VALUE", 2.0)}},
                         {{"operation", s}});
    Json ir = fx::tree(Json::array({math, mix, img}), {{"surface", Json::array({s + "m", "Value"})}});
    // The image record's name, colour space and alpha all carry the string.
    ir["images"] = {{s, {{"name", s}, {"colorspace", s}, {"alpha", s}}}};
    if (s.size() > 1000) {  // no real name is this long (Blender's stop at 63 bytes)
      EXPECT_THROW(corvane_shader::compile(ir, "surface", true), corvane_shader::Unsupported);
      continue;
    }
    Json res = corvane_shader::compile(ir, "surface", true);
    const std::string code = res["code"];
    // Strings of three bytes or fewer are not searched for whole; the fixed fragments below are
    // checked for every string.
    if (s.size() > 3) {
      EXPECT_EQ(code.find(s), std::string::npos);
    }
    for (const char* bad : {"\"", "*/ }", "return 0;"}) {
      EXPECT_EQ(code.find(bad), std::string::npos) << bad;
    }
    // The compiled inputs and outputs are handed to the checker with the code.
    Json in = res["inputs"];
    EXPECT_EQ(fx::hlsl_check(code, in, res["outputs"]), "");
  }
}

// Each node is first completed with default properties to learn its outputs, then its properties
// are replaced wholesale by one value outside the accepted list, or of the wrong type in the case
// of noise_type 3.
TEST(HostileInput, EnumeratedPropertiesOutsideTheirListsFailTheCompilation) {
  struct Case {
    const char* type;
    Json props;
  } cases[] = {
      {"ShaderNodeMix", {{"data_type", "RGBA"}, {"blend_type", "MIX(0,0,0)); //"}}},
      {"ShaderNodeMixRGB", {{"blend_type", "mixed"}}},
      {"ShaderNodeTexNoise", {{"noise_type", "FBM(p) + 1; //"}}},
      {"ShaderNodeTexNoise", {{"noise_type", 3}}},
      {"ShaderNodeTexGradient", {{"gradient_type", "ODD"}}},
      {"ShaderNodeTexVoronoi", {{"feature", "F3"}}},
      {"ShaderNodeTexWave", {{"wave_profile", "SQUARE"}}},
      {"ShaderNodeVectorRotate", {{"rotation_type", "EULER_ZYX"}}},
      {"ShaderNodeTexWhiteNoise", {{"noise_dimensions", "5D"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.props.dump());
    auto [n, outs] = complete_node(c.type, Json::object());
    n["props"] = c.props;
    Json ir = fx::tree(Json::array({n}), {{"surface", Json::array({"N", outs.at(0)})}});
    // EXPECT_THROW also accepts any exception type derived from corvane::Error.
    EXPECT_THROW(corvane_shader::compile(ir, "emission", true), corvane::Error);
  }
}

TEST(HostileInput, CyclicTreesAreRefused) {
  // A -> B -> A.
  Json cyc = fx::tree(Json::array({fx::node("A", "ShaderNodeMath", {{"Value", fx::linked("VALUE", "B", "Value")}}),
                                   fx::node("B", "ShaderNodeMath", {{"Value", fx::linked("VALUE", "A", "Value")}})}),
                      {{"surface", Json::array({"A", "Value"})}});
  // Two nodes that reach each other through their inputs stop the compilation with Unsupported.
  EXPECT_THROW(corvane_shader::compile(cyc, "emission", true), corvane_shader::Unsupported);
  // Chains deeper than the generator allows are refused by the driver (tested with the driver).
}

TEST(HostileInput, MalformedColoursAndCurvesAreRefusedNotIndexedPast) {
  // A ramp whose first stop colour is `colour`, read through the Color output.
  auto ramp = [](const Json& colour) {
    Json n = fx::node("R", "ShaderNodeValToRGB", {{"Fac", fx::sock("VALUE", 0.5)}});
    n["ramp"] = {{"interp", "LINEAR"}, {"mode", "RGB"}, {"stops", {{0.0, colour}, {1.0, {0, 0, 1, 1}}}}};
    return fx::tree(Json::array({n}), {{"surface", Json::array({"R", "Color"})}});
  };
  // Checked with parameters off and on, since a colour may be written as a literal or as a
  // parameter default.
  for (bool params : {false, true}) {
    // Three components, a text component, five components, and a bare string.
    for (const Json& bad : {Json{1, 0, 0}, Json{"1);", 0, 0, 1}, Json{1, 0, 0, 1, 1}, Json("red")}) {
      SCOPED_TRACE(bad.dump());
      EXPECT_THROW(corvane_shader::compile(ramp(bad), "emission", params), corvane::Error);
    }
    // An RGB colour with text in it never becomes a parameter default.
    Json rgb = fx::tree(Json::array({fx::node("C", "ShaderNodeRGB", {}, {{"color", {"0.5); //", 0, 0, 1}}})}),
                        {{"surface", Json::array({"C", "Color"})}});
    EXPECT_THROW(corvane_shader::compile(rgb, "emission", params), corvane::Error);
  }
  // Three tables of one sample each, tables of uneven length, and no tables at all.
  for (const Json& tables : {Json{{0.5}, {0.5}, {0.5}}, Json{{0, 1}, {0, 1, 1}, {0, 1}}, Json::array()}) {
    SCOPED_TRACE(tables.dump());
    // RGB curve node with Fac 1 and white Color; only its tables vary between cases.
    Json n = fx::node("K", "ShaderNodeRGBCurve", {{"Fac", fx::sock("VALUE", 1.0)}, {"Color", fx::sock("RGBA", {1, 1, 1, 1})}});
    n["curve"] = {{"min", 0.0}, {"max", 1.0}, {"tables", tables}};
    Json ir = fx::tree(Json::array({n}), {{"surface", Json::array({"K", "Color"})}});
    EXPECT_THROW(corvane_shader::compile(ir, "emission", true), corvane::Error);
  }
}

}  // namespace
