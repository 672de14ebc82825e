// The parent materials of the editor's glTF import plugin: a Substrate master and the classic
// material instances, one per shading kind, alpha mode and sidedness, all exposing the plugin's
// glTF parameters (factors, textures with their UV transform companions, texture switches).
#include <string>

#include "headless/editor.hpp"
#include "headless/materials.hpp"

namespace unreal {
namespace {

// Each name here yields five parameters in parameter_master: the texture sampler plus scalar
// _TexCoord and _Rotation and vector _OffsetScale and _TilingMethod companions, so these 19
// textures add 95 expressions.
const char* const GLTF_TEXTURE_PARAMS[] = {
    "BaseColorTexture",        "NormalTexture",          "EmissiveTexture",
    "OcclusionTexture",        "DiffuseTexture",         "SpecularGlossinessTexture",
    "MetallicRoughnessTexture", "SpecularTexture",       "SpecularColorTexture",
    "IridescenceTexture",      "IridescenceThicknessTexture", "AnisotropyTexture",
    "ThicknessTexture",        "TransmissionTexture",    "ClearCoatTexture",
    "ClearCoatRoughnessTexture", "ClearCoatNormalTexture", "SheenColorTexture",
    "SheenRoughnessTexture",
};
// Each scalar becomes one scalar parameter; only the five names listed in parameter_master get a
// default of 1.0, and the rest keep the expression's own default.
const char* const GLTF_SCALAR_PARAMS[] = {
    "AlphaCutoff",        "AlphaMode",          "NormalScale",        "EmissiveStrength",
    "OcclusionStrength",  "GlossinessFactor",   "MetallicFactor",     "RoughnessFactor",
    "SpecularFactor",     "IridescenceIOR",     "IridescenceFactor",  "IridescenceThicknessMinimum",
    "IridescenceThicknessMaximum", "AnisotropyStrength", "AnisotropyRotation", "IOR",
    "ThicknessFactor",    "AttenuationDistance", "TransmissionFactor", "ClearCoatFactor",
    "ClearCoatRoughnessFactor", "ClearCoatNormalScale", "SheenRoughnessFactor",
};
// Of these vectors only BaseColorFactor gets an explicit default, white with alpha 1.
const char* const GLTF_VECTOR_PARAMS[] = {"BaseColorFactor", "EmissiveFactor",   "DiffuseFactor",   "SpecFactor",
                               "SpecularColorFactor", "AttenuationColor", "SheenColorFactor"};
// Static switch parameters whose default depends on which master is being built: false for the
// Substrate one, true for the classic one.
const char* const GLTF_SWITCH_PARAMS[] = {
    "bHasBaseColorTexture",    "bHasNormalTexture",          "bHasEmissiveTexture",
    "bHasOcclusionTexture",    "bHasDiffuseSpecGlossTexture", "bHasMetallicRoughnessTexture",
    "bHasSpecularTexture",     "bHasSpecularColorTexture",   "bHasIridescence",
    "bHasAnisotropyTextureAndOrRotation", "bHasThicknessTexture", "bHasTransmissionTexture",
    "bHasClearCoatTexture",    "bHasSheenTexture",           "bHasDiffuseSpecGloss",
};

// Places a new expression of class `cls` at editor position (0, 0) and names it, so every
// parameter is addressed by name alone; its default values come from the caller, which reaches it
// as `m->expressions.back()`.
void add_gltf_param(const Ref<Material>& m, const char* cls, const std::string& name) {
  auto e = MaterialEditingLibrary::create_material_expression(m, material_expression_class(cls), 0, 0);
  e->set_editor_property("parameter_name", name);
}

// A material exposing every glTF parameter; `substrate` switches default off there.
Ref<Material> parameter_master(const std::string& package, bool substrate) {
  // The fresh asset's expressions are cleared first, so the master holds exactly the parameters
  // added below.
  auto m = editor().create_asset<Material>(package);
  MaterialEditingLibrary::delete_all_material_expressions(m);
  for (const char* t : GLTF_TEXTURE_PARAMS) {
    add_gltf_param(m, "MaterialExpressionTextureSampleParameter2D", t);
    add_gltf_param(m, "MaterialExpressionScalarParameter", std::string(t) + "_TexCoord");
    add_gltf_param(m, "MaterialExpressionScalarParameter", std::string(t) + "_Rotation");
    add_gltf_param(m, "MaterialExpressionVectorParameter", std::string(t) + "_OffsetScale");
    add_gltf_param(m, "MaterialExpressionVectorParameter", std::string(t) + "_TilingMethod");
  }
  // The plugin's defaults are glTF's: an instance that leaves a factor at glTF's default shows it.
  for (const char* s : GLTF_SCALAR_PARAMS) {
    add_gltf_param(m, "MaterialExpressionScalarParameter", s);
    // Checks `s` against each of the five names; a match gives the just-added expression a default
    // of 1.0, which relies on add_gltf_param having appended it last.
    for (const char* one : {"MetallicFactor", "RoughnessFactor", "EmissiveStrength", "NormalScale", "OcclusionStrength"})
      if (std::string_view(s) == one) m->expressions.back()->set_editor_property("default_value", 1.0);
  }
  for (const char* v : GLTF_VECTOR_PARAMS) {
    add_gltf_param(m, "MaterialExpressionVectorParameter", v);
    if (std::string_view(v) == "BaseColorFactor") m->expressions.back()->set_editor_property("default_value", LinearColor{1, 1, 1, 1});
  }
  for (const char* b : GLTF_SWITCH_PARAMS) {
    add_gltf_param(m, "MaterialExpressionStaticSwitchParameter", b);
    // For the classic master every switch defaults on; the Substrate master leaves them off.
    m->expressions.back()->set_editor_property("default_value", !substrate);
  }
  return m;
}

}  // namespace

// Builds both masters and then 32 instances of the classic one; the Substrate master is not kept
// as a parent of anything.
void add_gltf_parent_materials() {
  const std::string root = "/InterchangeAssets/gltf";
  parameter_master(root + "/Substrate/M_GLTF", true);
  auto classic = parameter_master(root + "/Materials/M_GLTF_Classic", false);
  // 6 kinds times 3 alpha modes times 2 sidedness variants gives 36 combinations; Transmission
  // keeps only its 2 opaque ones, leaving 30 + 2 = 32 instances.
  for (const char* kind : {"Default", "Unlit", "SpecularGlossiness", "Transmission", "ClearCoat", "Sheen"})
    for (const char* alpha : {"_Opaque", "_Mask", "_Blend"})
      for (const char* sided : {"", "_DS"}) {
        const bool transmission = std::string(kind) == "Transmission";
        // Transmission runs only on the _Opaque pass, so it gets one instance per sidedness and
        // its name carries no alpha part.
        if (transmission && std::string(alpha) != "_Opaque") continue;  // one set, no alpha part
        // For example Default, _Mask and _DS give "MI_Default_Mask_DS", while Transmission with ""
        // gives "MI_Transmission".
        const std::string name = std::string("MI_") + kind + (transmission ? "" : alpha) + sided;
        auto mi = editor().create_asset<MaterialInstanceConstant>(root + "/MaterialInstances/" + name);
        // Every instance points at the classic master, so each inherits its glTF defaults and
        // switch settings.
        mi->parent = classic;
      }
}

}  // namespace unreal
