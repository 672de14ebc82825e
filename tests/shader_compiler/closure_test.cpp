// The closure record's Mix and Add rules run on the CPU, and the registry against the node types
// the compiler is meant to translate.
#include <set>
#include <string>
#include <vector>

#include "shader_test.hpp"

#include "shader_compiler/errors.hpp"
#include "shader_compiler/registry.hpp"
#include "shader_compiler/types.hpp"

namespace {

// A closure with the given normal, or with none (has_normal 0: the normal is the default one).
std::string closure(const std::string& name, const char* normal) {
  std::string s = "KVXClosure " + name + " = L.closure_none();\n";
  if (normal) s += name + ".normal = " + normal + "; " + name + ".has_normal = 1.0;\n";
  return s;
}

// Which normal a mix or a sum of two closures keeps: a blend when both set one, else the one that
// is set, so a closure without a normal never pulls the other's towards the default.
TEST(Closure, MixAndAddKeepTheNormalTheySet) {
  struct Case {
    const char* a;  // normal of a, or null
    const char* b;
    const char* op;  // "mix" (t = 0.25) or "add"
    std::vector<float> normal;
    float has_normal;
  };
  const Case cases[] = {
      {"float3(1.0, 0.0, 0.0)", "float3(0.0, 1.0, 0.0)", "mix", {0.9486833f, 0.3162278f, 0}, 1},
      {nullptr, "float3(0.0, 1.0, 0.0)", "mix", {0, 1, 0}, 1},
      {"float3(1.0, 0.0, 0.0)", nullptr, "mix", {1, 0, 0}, 1},
      {nullptr, nullptr, "mix", {0, 0, 1}, 0},
      {"float3(1.0, 0.0, 0.0)", "float3(0.0, 1.0, 0.0)", "add", {1, 0, 0}, 1},
      {nullptr, "float3(0.0, 1.0, 0.0)", "add", {0, 1, 0}, 1},
      {"float3(1.0, 0.0, 0.0)", nullptr, "add", {1, 0, 0}, 1},
      {nullptr, nullptr, "add", {0, 0, 1}, 0},
  };
  hlsl_harness::Kernel k;
  k.globals = CLOSURE + "\nstruct KVX {" + CLOSURE_LIB + "\n};\n";
  k.body = "KVX L;\n";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string n = std::to_string(i);
    k.body += closure("a" + n, c.a) + closure("b" + n, c.b);
    k.body += "KVXClosure c" + n + " = " +
              (std::string(c.op) == "mix" ? "L.closure_mix(a" + n + ", b" + n + ", 0.25)" : "L.closure_add(a" + n + ", b" + n + ")") +
              ";\nn" + n + " = c" + n + ".normal; h" + n + " = c" + n + ".has_normal;\n";
    k.outputs.push_back({"n" + n, hlsl_harness::Type(hlsl_harness::Type::Float, 3)});
    k.outputs.push_back({"h" + n, hlsl_harness::Type(hlsl_harness::Type::Float, 1)});
  }
  hlsl_harness::Outputs out = hlsl_harness::run(k, {});
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string n = std::to_string(i);
    EXPECT_THAT(out.floats("n" + n), Pointwise(FloatNear(1e-6), cases[i].normal)) << i << " " << cases[i].op;
    EXPECT_THAT(out.floats("h" + n), ElementsAre(cases[i].has_normal)) << i;
  }
}

// Every node type the compiler translates, each once; three translators serve two types each. (The
// test programs register translators of their own, all named "Test...".)
TEST(Registry, HoldsEveryNodeTypeOnce) {
  const std::set<std::string> want = {
      "ShaderNodeValue", "ShaderNodeRGB", "ShaderNodeMath", "ShaderNodeVectorMath", "ShaderNodeMix",
      "ShaderNodeMixRGB", "ShaderNodeMapRange", "ShaderNodeClamp", "ShaderNodeSeparateXYZ", "ShaderNodeCombineXYZ",
      "ShaderNodeSeparateColor", "ShaderNodeCombineColor", "ShaderNodeHueSaturation", "ShaderNodeBrightContrast",
      "ShaderNodeGamma", "ShaderNodeInvert", "ShaderNodeRGBToBW", "ShaderNodeMapping", "ShaderNodeVectorRotate",
      "ShaderNodeTexCoord", "ShaderNodeUVMap", "ShaderNodeTexGradient", "ShaderNodeTexChecker", "ShaderNodeTexBrick",
      "ShaderNodeTexMagic", "ShaderNodeTexWave", "ShaderNodeTexNoise", "ShaderNodeTexWhiteNoise",
      "ShaderNodeTexVoronoi", "ShaderNodeValToRGB", "ShaderNodeRGBCurve", "ShaderNodeVectorCurve",
      "ShaderNodeFloatCurve", "ShaderNodeTexImage", "ShaderNodeTexEnvironment", "ShaderNodeTexGabor",
      "ShaderNodeRadialTiling", "ShaderNodeVectorTransform", "ShaderNodeLightPath", "ShaderNodeObjectInfo",
      "ShaderNodeVertexColor", "ShaderNodeAttribute", "ShaderNodeAmbientOcclusion", "ShaderNodeBevel",
      "ShaderNodeWireframe", "ShaderNodeNormal", "ShaderNodeSqueeze", "ShaderNodeNewGeometry", "ShaderNodeTangent",
      "ShaderNodeFresnel", "ShaderNodeLayerWeight", "ShaderNodeNormalMap", "ShaderNodeBump",
      "ShaderNodeDisplacement", "ShaderNodeVectorDisplacement", "ShaderNodeCameraData", "ShaderNodeBlackbody",
      "ShaderNodeWavelength", "ShaderNodeBsdfPrincipled", "ShaderNodeBsdfDiffuse", "ShaderNodeBsdfAnisotropic",
      "ShaderNodeBsdfMetallic", "ShaderNodeEmission", "ShaderNodeBackground", "ShaderNodeBsdfTransparent",
      "ShaderNodeHoldout", "ShaderNodeMixShader", "ShaderNodeAddShader"};
  ASSERT_EQ(want.size(), 68u);
  std::set<std::string> got;
  std::set<Translator> fns;
  for (const auto& [type, fn] : NODES()) {
    if (type.rfind("Test", 0) == 0) continue;
    got.insert(type);
    fns.insert(fn);
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(fns.size(), 65u);
  EXPECT_EQ(NODES().at("ShaderNodeRGBCurve"), NODES().at("ShaderNodeVectorCurve"));
  EXPECT_EQ(NODES().at("ShaderNodeBsdfAnisotropic"), NODES().at("ShaderNodeBsdfMetallic"));
  EXPECT_EQ(NODES().at("ShaderNodeBsdfTransparent"), NODES().at("ShaderNodeHoldout"));
}

// The blend type is lower-cased to name its library function, so any case names the same one.
TEST(MixBlend, BlendTypeInAnyCase) {
  for (const char* bt : {"MULTIPLY", "multiply", "Multiply"}) {
    Json n = fx::node("M", "ShaderNodeMixRGB",
                      {{"Fac", fx::sock("VALUE", 0.5)}, {"Color1", fx::sock("RGBA", {1, 1, 1, 1})}, {"Color2", fx::sock("RGBA", {0.5, 0.5, 0.5, 1})}},
                      {{"blend_type", bt}}, {{"Color", "RGBA"}});
    Json res = compile(fx::tree(Json::array({n}), {{"surface", Json::array({"M", "Color"})}}));
    EXPECT_NE(res["code"].get<std::string>().find("L.mix_multiply("), std::string::npos) << bt;
  }
  Json bad = fx::node("M", "ShaderNodeMixRGB", {{"Fac", fx::sock("VALUE", 0.5)}}, {{"blend_type", "multiply_x"}}, {{"Color", "RGBA"}});
  EXPECT_THROW(compile(fx::tree(Json::array({bad}), {{"surface", Json::array({"M", "Color"})}})), Unsupported);
}

}  // namespace
