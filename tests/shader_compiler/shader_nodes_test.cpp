// Shader nodes: the closure each builds, the flags and warnings that reach the compiled graph, and
// the closure values of combined shaders on the CPU harness.
#include "shader_test.hpp"

#include "node_eval.hpp"
#include "reference_points.hpp"
#include "shader_compiler/translators_surface.hpp"

namespace {

// Builds an opaque colour: alpha is always 1.0, so callers give only the three channels.
Json rgba(double r, double g, double b) { return Json::array({r, g, b, 1.0}); }

// A Principled BSDF with every socket unlinked; `over` replaces or adds sockets.
Json principled(const std::string& id = "P", const Json& over = Json::object()) {
  // These defaults are the literals GoldenPrincipledProgram expects line by line, so changing one
  // changes that test's expected body; for example, IOR 1.5 with level 0.5 is what gives a
  // specular of 0.5.
  Json in = {{"Base Color", fx::sock("RGBA", rgba(0.8, 0.8, 0.8))},
             {"Metallic", fx::sock("VALUE", 0.0)},
             {"Roughness", fx::sock("VALUE", 0.5)},
             {"IOR", fx::sock("VALUE", 1.5)},
             {"Specular IOR Level", fx::sock("VALUE", 0.5)},
             {"Emission Color", fx::sock("RGBA", rgba(0, 0, 0))},
             {"Emission Strength", fx::sock("VALUE", 0.0)},
             {"Alpha", fx::sock("VALUE", 1.0)},
             {"Coat Weight", fx::sock("VALUE", 0.0)},
             {"Coat Roughness", fx::sock("VALUE", 0.03)},
             {"Subsurface Weight", fx::sock("VALUE", 0.0)},
             {"Transmission Weight", fx::sock("VALUE", 0.0)},
             {"Sheen Weight", fx::sock("VALUE", 0.0)},
             {"Normal", fx::sock("VECTOR", Json::array({0, 0, 0}))}};
  // A null value removes the socket entirely, which is how the cases make a socket absent (for
  // example Alpha, or the Subsurface and Transmission lobes); any other value replaces the default
  // or adds a new socket.
  for (const auto& [k, v] : over.items()) {
    if (v.is_null()) in.erase(k);
    else in[k] = v;
  }
  return fx::node(id, "ShaderNodeBsdfPrincipled", in);
}

// The tree's "surface" output reads output `out` of node `nid`; `settings` passes through
// unchanged and stays null unless a test gives one, such as the BLENDED blend in
// CombinedClosuresOnTheHarness.
Json surface(Json nodes, const std::string& nid, const std::string& out, Json settings = nullptr) {
  return fx::tree(std::move(nodes), {{"surface", Json::array({nid, out})}}, std::move(settings));
}

// The body lines of a compiled program: everything after the library instance.
std::vector<std::string> body(const Json& res) {
  std::string code = res["code"];
  // The 7 is the length of the marker "KVX L;\n", so the body starts on the first line after the
  // library instance.
  code = code.substr(code.find("KVX L;\n") + 7);
  std::vector<std::string> out;
  // Each piece up to the next newline becomes one element; the text after the last newline becomes
  // the final element, even when it is empty.
  for (std::size_t b = 0;;) {
    auto e = code.find('\n', b);
    out.push_back(code.substr(b, e - b));
    if (e == std::string::npos) return out;
    b = e + 1;
  }
}

// Collects the "name" field of each entry, so the tests can check whether an output such as
// OutEmissive was declared.
std::vector<std::string> names(const Json& list) {
  std::vector<std::string> v;
  for (const auto& e : list) v.push_back(e["name"]);
  return v;
}

// The geometry a surface program reads for its fallback normal, front faces.
const hlsl_harness::Values FRONT = {{"cnorm", floats({0, 0, 1})}, {"tsign", floats({1})}};

// The third argument false makes socket values appear as literals in the code (for example
// "max(1.5, 1.0)"), while the default compile used later exposes them as parameters such as
// P_P__IOR; the specular line maps IOR to ((n-1)/(n+1))² × 2 × level / 0.08, and with n = 1.5 that
// gives 0.04 × 2 × 0.5 / 0.08 = 0.5.
TEST(ShaderNodes, GoldenPrincipledProgram) {
  Json res = compile(surface(Json::array({principled()}), "P", "BSDF"), "surface", false);
  // With no linked normal, has_normal stays 0, so OutNormal takes the fallback v4 (cnorm flipped
  // by tsign); both branches negate Y for the output.
  EXPECT_THAT(body(res),
              ElementsAre("  KVXClosure bsdf1 = L.closure_none();", "  bsdf1.base = float3(0.8, 0.8, 0.8);",
                          "  bsdf1.metallic = saturate(0.0);", "  bsdf1.roughness = saturate(0.5);",
                          "  float v2 = max(1.5, 1.0);",
                          "  bsdf1.specular = saturate(((v2 - 1.0) / (v2 + 1.0)) * ((v2 - 1.0) / (v2 + 1.0)) * 2.0 * (0.5) / 0.08);",
                          "  bsdf1.emission = float3(0.0, 0.0, 0.0) * 0.0;", "  bsdf1.alpha = saturate(1.0);",
                          "  KVXClosure surf3 = bsdf1;",
                          "  float3 v4 = (normalize(float3(cnorm.x, -cnorm.y, cnorm.z)) * ((tsign < 0.0) ? -1.0 : 1.0));",
                          "  OutMetallic = surf3.metallic;", "  OutRoughness = surf3.roughness;",
                          "  OutSpecular = surf3.specular;",
                          "  OutNormal = ((surf3.has_normal > 0.0) ? float3(surf3.normal.x, -surf3.normal.y, surf3.normal.z) : "
                          "float3(v4.x, -v4.y, v4.z));",
                          "  return surf3.base;"));
  // With no emission, no alpha below 1 and no coat, the material stays default_lit and opaque.
  EXPECT_EQ(res["material"].dump(),
            R"({"shading":"default_lit","blend":"opaque","two_sided":true,"tangent_space_normal":false})");
  EXPECT_TRUE(res["warnings"].empty());
  // hlsl_check returns an empty string when the generated HLSL validates against the declared
  // inputs and outputs.
  EXPECT_EQ(fx::hlsl_check(res["code"], res["inputs"], res["outputs"]), "");
}

// The Diffuse closure is written with roughness 1.0 and specular 0.0 whatever its Roughness socket
// says (0.7 here), and the Metallic closure with metallic 1.0.
TEST(ShaderNodes, GoldenMixOfTwoBsdfs) {
  Json nodes = Json::array(
      {fx::node("M", "ShaderNodeMixShader",
                {{"Fac", fx::sock("VALUE", 0.25)},
                 {"Shader", fx::linked("SHADER", "D", "BSDF")},
                 {"Shader_001", fx::linked("SHADER", "G", "BSDF")}}),
       fx::node("D", "ShaderNodeBsdfDiffuse",
                {{"Color", fx::sock("RGBA", rgba(1, 0, 0))}, {"Roughness", fx::sock("VALUE", 0.7)},
                 {"Normal", fx::sock("VECTOR", Json::array({0, 0, 0}))}}),
       fx::node("G", "ShaderNodeBsdfMetallic",
                {{"Base Color", fx::sock("RGBA", rgba(0, 0, 1))}, {"Roughness", fx::sock("VALUE", 0.2)}})});
  Json res = compile(surface(nodes, "M", "Shader"), "surface", false);
  auto b = body(res);
  // Only the first five statements are compared; the output assignments after them are checked
  // through the harness values below instead.
  b.resize(5);
  EXPECT_THAT(b, ElementsAre("  float v1 = saturate(0.25);",
                             "  KVXClosure bsdf2 = L.closure_none(); bsdf2.base = float3(1.0, 0.0, 0.0); bsdf2.specular = 0.0; "
                             "bsdf2.roughness = 1.0;",
                             "  KVXClosure bsdf3 = L.closure_none(); bsdf3.base = float3(0.0, 0.0, 1.0); bsdf3.metallic = 1.0; "
                             "bsdf3.roughness = saturate(0.2);",
                             "  KVXClosure v4 = L.closure_mix(bsdf2, bsdf3, v1);", "  KVXClosure surf5 = v4;"));
  EXPECT_EQ(fx::hlsl_check(res["code"], res["inputs"], res["outputs"]), "");
  // The blend itself on the harness: base, metallic, roughness and specular a quarter of the way.
  auto out = hlsl_harness::run(hlsl_harness::compiled_kernel(res), FRONT);
  // With a factor of 0.25, the second closure gets a weight of 0.25: base = 0.75·(1,0,0) +
  // 0.25·(0,0,1) = (0.75, 0, 0.25), and roughness = 0.75·1.0 + 0.25·0.2 = 0.8.
  EXPECT_THAT(out.floats("return"), Pointwise(FloatNear(1e-6f), {0.75f, 0.0f, 0.25f}));
  EXPECT_THAT(out.floats("OutMetallic"), Pointwise(FloatNear(1e-6f), {0.25f}));
  EXPECT_THAT(out.floats("OutRoughness"), Pointwise(FloatNear(1e-6f), {0.8f}));
  // Diffuse contributes a specular of 0, so 0.125 = 0.25 × 0.5: bsdf3 never sets a specular, so
  // the 0.5 it carries comes from L.closure_none().
  EXPECT_THAT(out.floats("OutSpecular"), Pointwise(FloatNear(1e-6f), {0.125f}));
}

// Each case overrides some sockets of the default Principled node and states which optional
// outputs, material shading and blend, and warnings follow; emission turns on when its colour is
// linked or its strength is nonzero, and alpha does so when it is linked or below 1, even at
// 0.999.
TEST(ShaderNodes, PrincipledFlagsWarningsAndMaterial) {
  struct Case {
    const char* label;
    Json over;
    bool emission, alpha, coat;
    std::vector<std::string> warnings;
  };
  // Links to output "Value" of node V, which every case adds with a value of 0.5, so any socket
  // can be made "linked".
  const Json lk = fx::linked("VALUE", "V", "Value");
  const Case cases[] = {
      {"all defaults", Json::object(), false, false, false, {}},
      {"emission colour linked, strength 0", {{"Emission Color", fx::linked("RGBA", "V", "Value")}}, true, false, false, {}},
      {"strength 5, black colour", {{"Emission Strength", fx::sock("VALUE", 5.0)}}, true, false, false, {}},
      {"alpha 0.999", {{"Alpha", fx::sock("VALUE", 0.999)}}, false, true, false, {}},
      {"alpha linked", {{"Alpha", lk}}, false, true, false, {}},
      {"negative coat", {{"Coat Weight", fx::sock("VALUE", -1.0)}}, false, false, false, {}},
      {"coat linked", {{"Coat Weight", lk}}, false, false, true, {}},
      {"subsurface and sheen",
       {{"Subsurface Weight", fx::sock("VALUE", 0.3)}, {"Sheen Weight", lk}},
       false,
       false,
       false,
       {"P: Principled subsurface is not reproduced in Unreal (Default Lit)",
        "P: Principled sheen is not reproduced in Unreal (Default Lit)"}},
      {"lobe sockets absent", {{"Subsurface Weight", nullptr}, {"Transmission Weight", nullptr}}, false, false, false, {}},
  };
  for (const auto& c : cases) {
    Json nodes = Json::array({principled("P", c.over), fx::node("V", "ShaderNodeValue", {}, {{"value", 0.5}})});
    Json res = compile(surface(nodes, "P", "BSDF"));
    auto outs = names(res["outputs"]);
    auto has = [&](const char* o) { return std::find(outs.begin(), outs.end(), o) != outs.end(); };
    EXPECT_EQ(has("OutEmissive"), c.emission) << c.label;
    EXPECT_EQ(has("OutOpacity"), c.alpha) << c.label;
    // Coat counts only when both coat outputs are declared; a negative constant weight gives none,
    // and a linked weight gives both.
    EXPECT_EQ(has("OutCoat") && has("OutCoatRoughness"), c.coat) << c.label;
    EXPECT_EQ(res["material"]["shading"], c.coat ? "clear_coat" : "default_lit") << c.label;
    EXPECT_EQ(res["material"]["blend"], c.alpha ? "masked" : "opaque") << c.label;
    EXPECT_EQ(res["warnings"].get<std::vector<std::string>>(), c.warnings) << c.label;
    // Without a coat the coat sockets are never read: no parameter for them.
    EXPECT_EQ(res["params"].contains("P_P__Coat_Roughness"), c.coat) << c.label;
  }
  // Without a Specular IOR Level socket the level is the literal 0.5, not a parameter.
  Json res = compile(surface(Json::array({principled("P", {{"Specular IOR Level", nullptr}})}), "P", "BSDF"));
  // Parameter names take the form P_<node>__<socket with spaces as underscores>.
  EXPECT_FALSE(res["params"].contains("P_P__Specular_IOR_Level"));
  // Level 0.5 is written straight into the specular expression, in the same form the golden
  // program shows.
  EXPECT_NE(res["code"].get<std::string>().find("* 2.0 * (0.5) / 0.08"), std::string::npos);
  // A linked normal becomes the closure's own.
  Json normal = principled("P", {{"Normal", fx::linked("VECTOR", "C", "Vector")}});
  // The linked vector (0, 0.6, 0.8) has unit length, so OutNormal keeps its size and only the Y
  // sign flips.
  res = compile(surface(Json::array({normal, fx::node("C", "ShaderNodeCombineXYZ",
                                                      {{"X", fx::sock("VALUE", 0.0)}, {"Y", fx::sock("VALUE", 0.6)},
                                                       {"Z", fx::sock("VALUE", 0.8)}})}),
                        "P", "BSDF"));
  auto out = hlsl_harness::run(hlsl_harness::compiled_kernel(res), FRONT);
  EXPECT_THAT(out.floats("OutNormal"), Pointwise(FloatNear(1e-6f), {0.0f, -0.6f, 0.8f}));  // Unreal's Y
}

// Worked values for ((n-1)/(n+1))² × 2 × level / 0.08, clamped to [0,1]: IOR 1.45 gives 0.0337 ×
// 1/0.08 ≈ 0.4217; IOR 2.0 gives 1.39, clamped to 1; IOR 0.5 is raised to 1.0 by max, so it gives
// 0; and level 0 gives 0.
TEST(ShaderNodes, PrincipledSpecularFromIorAndLevel) {
  struct Case {
    float ior, level, specular;
  };
  const Case cases[] = {{1.5f, 0.5f, 0.5f},     {1.5f, 1.0f, 1.0f}, {1.45f, 0.5f, 0.42165f},
                        {2.0f, 0.5f, 1.0f},     {1.0f, 0.5f, 0.0f}, {0.5f, 0.5f, 0.0f},
                        {1.5f, 0.0f, 0.0f}};
  Json res = compile(surface(Json::array({principled()}), "P", "BSDF"));
  std::vector<float> ior, level, want;
  // All seven cases run in one harness call: IOR and level go in as seven-element parameter
  // arrays, and OutSpecular is compared element by element.
  for (const auto& c : cases) ior.push_back(c.ior), level.push_back(c.level), want.push_back(c.specular);
  auto values = FRONT;
  values["P_P__IOR"] = floats(ior);
  values["P_P__Specular_IOR_Level"] = floats(level);
  auto out = hlsl_harness::run(hlsl_harness::compiled_kernel(res), values);
  EXPECT_THAT(out.floats("OutSpecular"), Pointwise(FloatNear(1e-4f), want));
}

// Mix weights its second shader by the clamped factor, while Add sums the emission and keeps
// metallic, roughness and specular from its first shader. A Transparent closure brings alpha 0,
// roughness 0.5 and specular 0, so 0.3 × P gives roughness 0.7·0.5 + 0.3·0.3 = 0.44.
TEST(ShaderNodes, CombinedClosuresOnTheHarness) {
  Json transparent = fx::node("T", "ShaderNodeBsdfTransparent", {{"Color", fx::sock("RGBA", rgba(1, 1, 1))}});
  Json emission = fx::node("E", "ShaderNodeEmission",
                           {{"Color", fx::sock("RGBA", rgba(1, 0.5, 0))}, {"Strength", fx::sock("VALUE", 2.0)}});
  Json bsdf = principled("P", {{"Metallic", fx::sock("VALUE", 0.6)},
                               {"Roughness", fx::sock("VALUE", 0.3)},
                               {"Emission Color", fx::sock("RGBA", rgba(0, 0, 1))},
                               {"Emission Strength", fx::sock("VALUE", 1.0)}});
  // Each shader input is (node, output).
  using Src = std::pair<const char*, const char*>;
  // Both helpers give the node the id "M", which is the node the surface reads in each case.
  auto mix = [](double fac, Src a, Src b) {
    return fx::node("M", "ShaderNodeMixShader",
                    {{"Fac", fx::sock("VALUE", fac)}, {"Shader", fx::linked("SHADER", a.first, a.second)},
                     {"Shader_001", fx::linked("SHADER", b.first, b.second)}});
  };
  auto add = [](Src a, Src b) {
    return fx::node("M", "ShaderNodeAddShader",
                    {{"Shader", fx::linked("SHADER", a.first, a.second)}, {"Shader_001", fx::linked("SHADER", b.first, b.second)}});
  };
  const Src T{"T", "BSDF"}, E{"E", "Emission"}, P{"P", "BSDF"};
  struct Case {
    const char* label;
    Json top;
    std::vector<float> base, metallic, roughness, specular, emission, opacity;
  };
  const Case cases[] = {
      // Transparent first, Principled second at 0.3: alpha 0.3, the rest a 0.3 blend.
      {"mix transparent/principled", mix(0.3, T, P), {0.24f, 0.24f, 0.24f}, {0.18f}, {0.44f},
       {0.15f}, {0, 0, 0.3f}, {0.3f}},
      {"mix factor above 1 clamps", mix(1.5, T, P), {0.8f, 0.8f, 0.8f}, {0.6f}, {0.3f}, {0.5f},
       {0, 0, 1}, {1}},
      // Emission first: metallic, roughness and specular come from the emission closure.
      {"add emission+principled", add(E, P), {0.8f, 0.8f, 0.8f}, {0}, {0.5f}, {0},
       {2, 1, 1}, {}},
      {"add principled+emission", add(P, E), {0.8f, 0.8f, 0.8f}, {0.6f}, {0.3f}, {0.5f},
       {2, 1, 1}, {}},
      {"add transparent+transparent", add(T, T), {0, 0, 0}, {0}, {0.5f}, {0}, {}, {0}},
  };
  for (const auto& c : cases) {
    // All four nodes sit in every tree, but only those reached from M are translated; the BLENDED
    // setting does not make the blend translucent by itself, because cases without Transparent
    // stay opaque.
    Json res = compile(surface(Json::array({c.top, transparent, emission, bsdf}), "M", "Shader", {{"blend", "BLENDED"}}));
    auto out = hlsl_harness::run(hlsl_harness::compiled_kernel(res), FRONT);
    EXPECT_THAT(out.floats("return"), Pointwise(FloatNear(1e-5f), c.base)) << c.label;
    EXPECT_THAT(out.floats("OutMetallic"), Pointwise(FloatNear(1e-5f), c.metallic)) << c.label;
    EXPECT_THAT(out.floats("OutRoughness"), Pointwise(FloatNear(1e-5f), c.roughness)) << c.label;
    EXPECT_THAT(out.floats("OutSpecular"), Pointwise(FloatNear(1e-5f), c.specular)) << c.label;
    // Only an emitting node on the translated path brings the emissive output.
    if (c.emission.empty()) {
      // With no emitting node reached, OutEmissive must be missing from the declared outputs
      // entirely, not just zero.
      EXPECT_EQ(res["outputs"].dump().find("OutEmissive"), std::string::npos) << c.label;
    } else {
      EXPECT_THAT(out.floats("OutEmissive"), Pointwise(FloatNear(1e-5f), c.emission)) << c.label;
    }
    // A Transparent node on the path makes the material translucent, whatever the blend factor.
    EXPECT_EQ(res["material"]["blend"], c.opacity.empty() ? "opaque" : "translucent") << c.label;
    if (!c.opacity.empty()) {
      EXPECT_THAT(out.floats("OutOpacity"), Pointwise(FloatNear(1e-5f), c.opacity)) << c.label;
    }
  }
}

// translate returns the statement lines and a map from output name to expression; a closure whose
// value is a single expression, such as Background, emits no lines and maps its output directly to
// that expression.
TEST(ShaderNodes, SimpleShadersOutputsAndErrors) {
  // Holdout and Transparent differ only in the output name; Emission declares no variable.
  auto t = fx::translate(fx::tree(Json::array({fx::node("H", "ShaderNodeHoldout")}), Json::object()), "H");
  EXPECT_THAT(t.lines, ElementsAre("  KVXClosure bsdf1 = L.closure_none(); bsdf1.alpha = 0.0; bsdf1.specular = 0.0;"));
  EXPECT_EQ(t.outs, (std::map<std::string, std::string>{{"Holdout", "bsdf1"}}));
  Json bg = fx::node("B", "ShaderNodeBackground", {{"Color", fx::sock("RGBA", rgba(1, 1, 1))}, {"Strength", fx::sock("VALUE", 0)}});
  t = fx::translate(fx::tree(Json::array({bg}), Json::object()), "B", false);
  EXPECT_TRUE(t.lines.empty());
  // A strength of 0 is not folded away: the expression still multiplies by 0.0.
  EXPECT_EQ(t.outs["Background"], "L.closure_emission(float3(1.0, 1.0, 1.0) * 0.0)");
  // A Glossy node with both colour sockets reads "Color".
  Json gl = fx::node("G", "ShaderNodeBsdfAnisotropic",
                     {{"Color", fx::sock("RGBA", rgba(1, 0, 0))}, {"Base Color", fx::sock("RGBA", rgba(0, 1, 0))},
                      {"Roughness", fx::sock("VALUE", 0.1)}});
  t = fx::translate(fx::tree(Json::array({gl}), Json::object()), "G", false);
  EXPECT_THAT(t.lines[0], testing::HasSubstr(".base = float3(1.0, 0.0, 0.0);"));
  // Unlinked shader sockets blend two default closures; the factor is still declared.
  Json mix = fx::node("M", "ShaderNodeMixShader",
                      {{"Fac", fx::sock("VALUE", 0.5)}, {"Shader", fx::sock("SHADER")}, {"Shader_001", fx::sock("SHADER")}});
  // The factor is still clamped through saturate, even though both blended closures are
  // L.closure_none().
  t = fx::translate(fx::tree(Json::array({mix}), Json::object()), "M", false);
  EXPECT_THAT(t.lines, ElementsAre("  float v1 = saturate(0.5);",
                                   "  KVXClosure v2 = L.closure_mix(L.closure_none(), L.closure_none(), v1);"));

  struct Bad {
    const char* label;
    Json nodes;
    const char* message;
  };
  // A missing required socket raises Unsupported naming the node type and the socket; Metallic
  // reports Base Color even when no Color socket is present either, and a shader output linked
  // into a colour socket is rejected too.
  const Bad bad[] = {
      {"diffuse without colour", Json::array({fx::node("X", "ShaderNodeBsdfDiffuse")}), "ShaderNodeBsdfDiffuse: no input Color"},
      {"metallic without any colour", Json::array({fx::node("X", "ShaderNodeBsdfMetallic", {{"Roughness", fx::sock("VALUE", 0)}})}),
       "ShaderNodeBsdfMetallic: no input Base Color"},
      {"principled without alpha", Json::array({principled("X", {{"Alpha", nullptr}})}),
       "ShaderNodeBsdfPrincipled: no input Alpha"},
      {"shader into a colour",
       Json::array({fx::node("X", "ShaderNodeEmission",
                             {{"Color", fx::linked("RGBA", "H", "Holdout")}, {"Strength", fx::sock("VALUE", 1)}}),
                    fx::node("H", "ShaderNodeHoldout")}),
       "a shader plugged into"},
  };
  for (const auto& b : bad) {
    try {
      compile(surface(b.nodes, "X", "BSDF"));
      // This is reached only when compile did not throw, which counts as a failure for that case.
      ADD_FAILURE() << b.label;
    } catch (const Unsupported& e) {
      EXPECT_THAT(e.what(), testing::HasSubstr(b.message)) << b.label;
    }
  }
}

// Each named setup is compared against reference points with refpts::compare; its worst difference
// must fall under the setup's tolerance, and the compile must produce no warnings.
TEST(ShaderNodes, AgreeWithBlender) {
  // Setups fed by a texture take the textures' tolerance.
  const std::pair<const char*, double> setups[] = {
      {"addshader_two_emissions", 1e-5},          {"emission_color_strength2.5", 1e-5},
      {"emission_magic_strength_field", 1e-4},     {"emission_shader_of_gradient", 1e-4},
      {"mixshader_emission_diffuse_fac0.35", 1e-5}, {"mixshader_two_emissions_by_diagonal", 1e-4}};
  for (auto [name, tolerance] : setups) {
    auto r = refpts::compare(name, true);
    EXPECT_LT(r.worst, tolerance) << name;
    EXPECT_TRUE(r.warnings.empty()) << name;
  }
}

}  // namespace
