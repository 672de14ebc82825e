// glTF materials translated into parent choice and instance parameters, and the colour roles of
// their textures.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "editor_link/materials/gltf_textures.hpp"
#include "editor_link/materials/gltf_values.hpp"

using corvane::Json;
using namespace corvane_editor;

namespace {

// Parent path that Substrate runs expect when no other parent is chosen. The unlit case shows a
// Substrate run can still get a classic parent.
const Json SUBSTRATE = "/InterchangeAssets/gltf/Substrate/M_GLTF.M_GLTF";
// Builds a classic parent path by repeating the instance name after a dot:
// classic("MI_Default_Opaque") gives ".../MI_Default_Opaque.MI_Default_Opaque".
Json classic(const std::string& mi) { return "/InterchangeAssets/gltf/MaterialInstances/" + mi + "." + mi; }

// A document with three textures; texture 1 uses sampler 0 (mirror / repeat), texture 2 sampler 1.
const Json DOC = Json::parse(R"({"textures": [{"source": 0}, {"source": 0, "sampler": 0}, {"source": 0, "sampler": 1}],
  "samplers": [{"wrapS": 33648, "wrapT": 10497}, {"wrapS": 10497, "wrapT": 10497}]})");

// One table row: a label for the failure trace, a material as JSON text parsed on each run, and
// whether Substrate parents are used.
struct ValuesCase {
  const char* what;
  const char* material;
  bool sub;
  // Only keys listed here are checked, so a row names just the members its material is meant to
  // affect.
  Json expect;  // members of the record, compared whole
};

// The record always has seven members. A classic run leaves blend and two_sided null and lists its
// own switch set, while a Substrate run fills blend and two_sided. Scalars and vectors hold only
// values that differ from the parent's. When extensions compete, transmission beats clear-coat and
// clear-coat beats sheen. Spec-gloss ignores the specular extension.
TEST(GltfValues, MaterialsGiveTheirParentAndOnlyTheValuesThatDifferFromIt) {
  // Worked numbers in these rows: alpha 0.999999999 lies 1e-9 from 1, within 1e-8, so no
  // BaseColorFactor is entered. A two-entry emissiveFactor is too short and is dropped.
  // Three-entry colours such as [1, 1, 0.5] are padded to four with 1.0. MASK gives AlphaMode 1.0,
  // BLEND 2.0, and an absent cutoff becomes 0.5. Texture indices 5 and -1 fall outside DOC's three
  // textures and enter nothing. The normal texture, texture 1, packs offset [0.25, 0] and scale
  // [2, 2] as {0.25, 0, 2, 2}.
  const ValuesCase cases[] = {
      {"plain, classic", "{}", false,
       {{"parent", classic("MI_Default_Opaque")}, {"blend", nullptr}, {"two_sided", nullptr}, {"scalars", Json::object()},
        {"vectors", Json::object()}, {"textures", Json::object()},
        {"switches", {{"bHasNormalTexture", false}, {"bHasEmissiveTexture", false}, {"bHasOcclusionTexture", false},
                      {"bHasBaseColorTexture", false}, {"bHasMetallicRoughnessTexture", false},
                      {"bHasSpecularTexture", false}, {"bHasSpecularColorTexture", false}, {"bHasIridescence", false},
                      {"bHasAnisotropyTextureAndOrRotation", false}}}}},
      {"plain, Substrate", "{}", true,
       {{"parent", SUBSTRATE}, {"blend", "BLEND_OPAQUE"}, {"two_sided", false},
        {"switches", {{"bHasDiffuseSpecGloss", false}, {"bHasSpecularTexture", false}, {"bHasSpecularColorTexture", false},
                      {"bHasIridescence", false}, {"bHasAnisotropyTextureAndOrRotation", false}}}}},
      {"mask, Substrate", R"({"alphaMode": "MASK"})", true,
       {{"blend", "BLEND_TRANSLUCENT_COLORED_TRANSMITTANCE"}, {"scalars", {{"AlphaCutoff", 0.5}, {"AlphaMode", 1.0}}}}},
      {"mask, classic", R"({"alphaMode": "MASK", "alphaCutoff": 0.25})", false,
       {{"parent", classic("MI_Default_Mask")}, {"scalars", {{"AlphaCutoff", 0.25}, {"AlphaMode", 1.0}}}}},
      {"clear-coat blend double-sided", R"({"alphaMode": "BLEND", "doubleSided": true,
         "extensions": {"KHR_materials_clearcoat": {"clearcoatFactor": 0.5}}})", false,
       {{"parent", classic("MI_ClearCoat_Blend_DS")}, {"scalars", {{"AlphaMode", 2.0}, {"ClearCoatFactor", 0.5}}}}},
      {"transmission double-sided, opaque", R"({"doubleSided": true, "emissiveFactor": [1, 0, 0],
         "extensions": {"KHR_materials_transmission": {"transmissionFactor": 0.8}}})", false,
       {{"parent", classic("MI_Transmission_DS")}, {"scalars", {{"TransmissionFactor", 0.8}, {"AlphaMode", 0.0}}},
        {"vectors", Json::object()}}},
      {"transmission blend keeps its alpha mode", R"({"alphaMode": "BLEND",
         "extensions": {"KHR_materials_transmission": {}}})", true,
       {{"parent", SUBSTRATE}, {"blend", "BLEND_TRANSLUCENT_COLORED_TRANSMITTANCE"}, {"scalars", {{"AlphaMode", 2.0}}}}},
      {"unlit with a normal map, Substrate", R"({"normalTexture": {"index": 0},
         "extensions": {"KHR_materials_unlit": {}}, "pbrMetallicRoughness": {"baseColorFactor": [1, 0, 0, 1]}})", true,
       {{"parent", classic("MI_Unlit_Opaque")}, {"blend", nullptr}, {"two_sided", nullptr}, {"scalars", Json::object()},
        {"vectors", {{"BaseColorFactor", {1.0, 0.0, 0.0, 1.0}}}}, {"textures", Json::object()},
        {"switches", Json::object()}}},
      {"spec-gloss ignores the specular extension", R"({"extensions": {
         "KHR_materials_pbrSpecularGlossiness": {"glossinessFactor": 0.5, "specularFactor": [1, 1, 0.5]},
         "KHR_materials_specular": {"specularFactor": 0.2}}})", false,
       {{"parent", classic("MI_SpecularGlossiness_Opaque")},
        {"scalars", {{"GlossinessFactor", 0.5}}},
        {"vectors", {{"SpecFactor", {1.0, 1.0, 0.5, 1.0}}}},
        {"switches", {{"bHasNormalTexture", false}, {"bHasEmissiveTexture", false}, {"bHasOcclusionTexture", false},
                      {"bHasDiffuseSpecGlossTexture", false}}}}},
      {"factors within 1e-8 or too short enter nothing", R"({"pbrMetallicRoughness":
         {"baseColorFactor": [1, 1, 1, 0.999999999], "metallicFactor": 0}, "emissiveFactor": [1, 0]})", false,
       {{"scalars", {{"MetallicFactor", 0.0}}}, {"vectors", Json::object()}}},
      {"specular without a factor, ior without and with a value", R"({"extensions": {"KHR_materials_specular": {},
         "KHR_materials_ior": {}}})", false,
       {{"scalars", {{"SpecularFactor", 1.0}}}}},
      {"ior given", R"({"extensions": {"KHR_materials_ior": {"ior": 1.45}}})", false, {{"scalars", {{"IOR", 1.45}}}}},
      {"textures: outside the list, then with UV channel, tiling and transform", R"({
         "occlusionTexture": {"index": 5},
         "normalTexture": {"index": 1, "texCoord": 1,
           "extensions": {"KHR_texture_transform": {"offset": [0.25, 0], "scale": [2, 2], "rotation": 1.5708}}},
         "emissiveTexture": {"index": 2, "extensions": {"KHR_texture_transform": {"offset": [0, 0], "scale": [1, 1]}}},
         "pbrMetallicRoughness": {"baseColorTexture": {"index": -1}}})", true,
       {{"textures", {{"NormalTexture", 1}, {"EmissiveTexture", 2}}},
        {"scalars", {{"NormalTexture_TexCoord", 1.0}, {"NormalTexture_Rotation", 1.5708}}},
        {"vectors", {{"NormalTexture_TilingMethod", {2.0, 0.0, 0.0, 0.0}},
                     {"NormalTexture_OffsetScale", {0.25, 0.0, 2.0, 2.0}}}},
        {"switches", {{"bHasDiffuseSpecGloss", false}, {"bHasNormalTexture", true}, {"bHasEmissiveTexture", true},
                      {"bHasSpecularTexture", false}, {"bHasSpecularColorTexture", false}, {"bHasIridescence", false},
                      {"bHasAnisotropyTextureAndOrRotation", false}}}}},
      {"iridescence thickness alone, anisotropy rotation alone", R"({"extensions": {
         "KHR_materials_iridescence": {"iridescenceThicknessTexture": {"index": 0}},
         "KHR_materials_anisotropy": {"anisotropyRotation": 0.3}}})", true,
       {{"textures", {{"IridescenceThicknessTexture", 0}}}, {"scalars", {{"AnisotropyRotation", 0.3}}},
        {"switches", {{"bHasDiffuseSpecGloss", false}, {"bHasSpecularTexture", false},
                      {"bHasSpecularColorTexture", false}, {"bHasAnisotropyTextureAndOrRotation", true}}}}},
      {"volume without a distance keeps the parent's", R"({"extensions": {"KHR_materials_volume":
         {"thicknessFactor": 2, "attenuationColor": [1, 0.5, 0.5]}}})", true,
       {{"scalars", {{"ThicknessFactor", 2.0}}}, {"vectors", {{"AttenuationColor", {1.0, 0.5, 0.5, 1.0}}}}}},
      {"transmission wins over clear-coat", R"({"extensions": {"KHR_materials_transmission": {},
         "KHR_materials_clearcoat": {"clearcoatFactor": 1}}})", false,
       {{"parent", classic("MI_Transmission")}, {"scalars", {{"AlphaMode", 0.0}}}}},
      {"clear-coat wins over sheen", R"({"extensions": {"KHR_materials_sheen": {"sheenRoughnessFactor": 1},
         "KHR_materials_clearcoat": {"clearcoatFactor": 1}}})", false,
       {{"parent", classic("MI_ClearCoat_Opaque")}, {"scalars", {{"ClearCoatFactor", 1.0}}}}},
  };
  // Each row runs on its own against the shared DOC, so texture indices in the materials refer to
  // DOC's three textures.
  for (const auto& c : cases) {
    // Labels any failure below with the row's description.
    SCOPED_TRACE(c.what);
    const Json rec = _gltf_values(Json::parse(c.material), DOC, c.sub);
    // The count is checked before keys are read. Because ASSERT returns from the test body, a
    // wrong count also skips the rows after this one.
    ASSERT_EQ(rec.size(), 7u);
    // Streams the key so a mismatch names the member that differed.
    for (const auto& [k, v] : c.expect.items()) EXPECT_EQ(rec[k], v) << k;
  }
}

// Each input puts the wrong JSON type where the translation reads a value: null for a number, an
// array for a string, null or a number for an extension object, and a string for texCoord. Each
// must surface as corvane::Error, not as some other exception.
TEST(GltfValues, ValuesOfTheWrongTypeFailTheTranslation) {
  for (const char* bad : {R"({"pbrMetallicRoughness": {"metallicFactor": null}})", R"({"alphaMode": ["MASK"]})",
                          R"({"extensions": {"KHR_materials_ior": null}})",
                          R"({"extensions": {"KHR_materials_clearcoat": 3}})",
                          R"({"normalTexture": {"index": 0, "texCoord": "one"}})"}) {
    SCOPED_TRACE(bad);
    // Uses the classic path. A throw must happen during reading regardless of the parent choice.
    EXPECT_THROW(_gltf_values(Json::parse(bad), DOC, false), corvane::Error);
  }
}

// A role is a pair: an optional colour mark (true for colour, false for linear, empty when no slot
// gives one) and whether the texture serves as a normal map. Marks from later slots overwrite
// earlier ones, but a normal mark, once set, stays.
TEST(GltfTextureRoles, LaterColourMarksWinAndNormalMapsStay) {
  // Textures 0 and 1 are each named by two slots with different roles, which exercises the
  // overwrite order.
  const Json gm = Json::parse(R"({
    "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}, "metallicRoughnessTexture": {"index": 3}},
    "occlusionTexture": {"index": 0},
    "normalTexture": {"index": 1}, "emissiveTexture": {"index": 1},
    "extensions": {"KHR_materials_pbrSpecularGlossiness": {"specularGlossinessTexture": {"index": 2}},
                   "KHR_materials_volume": {"thicknessTexture": {"index": 4}},
                   "KHR_materials_clearcoat": {"clearcoatNormalTexture": {"index": 5}}}})");
  // The second argument lists the indices to report. Each listed index gets an entry even when no
  // slot names it, as with 6, and unlisted indices get none.
  const TextureRoles roles = _gltf_texture_roles(gm, {0, 1, 2, 4, 5, 6});
  // Texture 1 ends as colour from emissive but keeps the normal flag from the normal map.
  // Clear-coat normal sets only the normal flag.
  const TextureRoles expect = {
      {0, {false, false}},        // base colour, then occlusion: the later linear mark wins
      {1, {true, true}},          // normal map and emissive colour
      {2, {std::nullopt, false}}, // spec-gloss texture: no role
      {4, {true, false}},         // thickness counts as colour
      {5, {std::nullopt, true}},  // clear-coat normal
      {6, {std::nullopt, false}}, // used but named by nothing
  };
  // The whole map is compared, so any extra or missing index fails the test.
  EXPECT_EQ(roles, expect);  // index 3 is not used: its mark changes nothing
}

}  // namespace
