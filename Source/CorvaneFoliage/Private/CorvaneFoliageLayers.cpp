// Landscape paint layers and the landscape material's Grass Output node.
#include <any>

#include "CorvaneFoliageLibrary.h"
#include "headless/editor.hpp"
#include "headless/package_names.hpp"

using unreal::Name;
using unreal::Ref;

// Returns false for a null proxy, a None name or a proxy with no loaded landscape actor. Otherwise
// it returns true, whether the layer was updated or added.
bool UCorvaneFoliageLibrary::AddLandscapeTargetLayer(const Ref<unreal::LandscapeProxy>& Landscape, const Name& LayerName,
                                                     const Ref<unreal::LandscapeLayerInfoObject>& LayerInfo) {
  unreal::LandscapeProxy* proxy = Landscape.get();
  if (!proxy || LayerName.is_none()) return false;
  // The target layers belong to the landscape actor; a part whose landscape actor is not loaded
  // has none to change.
  unreal::Landscape* l = proxy->get_landscape_actor().get();
  if (!l) return false;
  l->modify();
  const std::string name = LayerName.to_string();
  // Names are matched by exact, case-sensitive string comparison, and only the first match is
  // changed.
  for (auto& [n, settings] : l->target_layers)
    if (n == name) {
      // Update: the layer's settings become the layer info and an empty reimport path.
      settings.layer_info_obj = LayerInfo;
      settings.reimport_layer_file_path.clear();
      return true;
    }
  l->add_target_layer(name, LayerInfo);
  return true;
}

Ref<unreal::LandscapeLayerInfoObject> UCorvaneFoliageLibrary::CreateLandscapeLayerInfo(const Name& LayerName,
                                                                                       const std::string& PackagePath,
                                                                                       bool bWeightBlended) {
  // Any refusal, including a failed asset creation, returns an empty reference and creates
  // nothing.
  if (LayerName.is_none() || PackagePath.empty()) return {};
  // The package cannot be made under a name the editor refuses.
  if (!unreal::is_valid_long_package_name(PackagePath)) return {};
  auto info = unreal::editor().create_asset<unreal::LandscapeLayerInfoObject>(PackagePath);
  if (info.expired()) return {};
  info->layer_name = LayerName;
  info->blend_method = bWeightBlended ? unreal::LandscapeTargetLayerBlendMethod::FINAL_WEIGHT_BLENDING
                                      : unreal::LandscapeTargetLayerBlendMethod::NONE;
  // The new asset is only marked dirty; saving it is left to the caller.
  info->mark_package_dirty();
  return info;
}

// Reuses the material's grass output node, or creates one. A new node is named after its class
// plus the current expression count (with 5 expressions, "…_5"), and is placed 300 units right of
// the weight node when one is given. Returns true once the material and name are valid, even if
// the recompile throws.
bool UCorvaneFoliageLibrary::SetLandscapeGrassOutput(const Ref<unreal::Material>& Material, const Name& InputName,
                                                     const Ref<unreal::LandscapeGrassType>& GrassType,
                                                     const Ref<unreal::MaterialExpression>& Weight) {
  unreal::Material* m = Material.get();
  if (!m || InputName.is_none()) return false;
  unreal::MaterialExpression* node = unreal::grass_output_of(*m);
  m->modify();
  if (!node) {
    const unreal::Class& cls = unreal::material_expression_class("MaterialExpressionLandscapeGrassOutput");
    auto e = std::dynamic_pointer_cast<unreal::MaterialExpression>(cls.factory());
    e->outer = m;
    e->set_name(cls.get_name() + "_" + std::to_string(m->expressions.size()));
    e->values["grass_types"] = std::vector<unreal::GrassInput>{};
    if (const unreal::MaterialExpression* w = Weight.get()) {
      e->material_expression_editor_x = w->material_expression_editor_x + 300;
      e->material_expression_editor_y = w->material_expression_editor_y;
    }
    m->expressions.push_back(e);
    node = e.get();
  }
  node->modify();
  // try_emplace gives an existing node that lacks "grass_types" an empty list. The reference
  // any_cast throws `std::bad_any_cast` if the stored value has another type.
  auto& inputs = std::any_cast<std::vector<unreal::GrassInput>&>(
      node->values.try_emplace("grass_types", std::vector<unreal::GrassInput>{}).first->second);
  unreal::GrassInput* entry = nullptr;
  for (unreal::GrassInput& g : inputs)
    if (g.name == InputName) entry = &g;
  if (!entry) entry = &inputs.emplace_back(unreal::GrassInput{InputName, {}});
  // A null GrassType is stored as given, clearing the entry's type.
  entry->grass_type = Ref<unreal::Object>(GrassType);
  const std::string pin = InputName.to_string();
  // A missing weight removes the pin's connection rather than connecting nothing.
  if (Weight.expired())
    node->connections.erase(pin);
  else
    node->connections[pin] = unreal::ExpressionOutput{Weight, ""};
  // The change notification recompiles the material; a failed compile is the material's own report.
  try {
    unreal::MaterialEditingLibrary::recompile_material(Material);
  } catch (const unreal::EditorError&) {
  }
  m->mark_package_dirty();
  return true;
}
