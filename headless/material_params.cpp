// The parameters that materials expose and the instance operations on them: the parameter names a
// material instance inherits from the material at the root of its parent chain, static switch
// overrides, and clearing all overrides.
#include <algorithm>

#include "headless/editor.hpp"
#include "headless/materials.hpp"

namespace unreal {
namespace {

// A parent chain longer than this is taken for a cycle (an instance made its own ancestor).
constexpr int MAX_PARENT_DEPTH = 64;

// Follows parents through at most 64 levels; anything that is neither a Material nor a
// MaterialInstanceConstant ends the walk with nullptr.
const Material* root_material_of(const Ref<MaterialInterface>& m) {
  const MaterialInterface* cur = m.get();
  for (int depth = 0; cur && depth < MAX_PARENT_DEPTH; ++depth) {
    if (auto* mat = dynamic_cast<const Material*>(cur)) return mat;
    auto* mi = dynamic_cast<const MaterialInstanceConstant*>(cur);
    cur = mi ? mi->parent.get() : nullptr;
  }
  return nullptr;
}

// The parameter names of the root material's expressions of the given classes, in graph order,
// each once.
std::vector<Name> parameter_names_of(const Ref<MaterialInterface>& m, std::initializer_list<std::string_view> classes) {
  // A null handle raises, while a chain with no root material gives an empty list.
  if (m.get() == nullptr) throw EditorError("the material is None");
  std::vector<Name> out;
  const Material* root = root_material_of(m);
  if (!root) return out;
  for (const auto& e : root->expressions) {
    std::string_view cls = e->get_class().get_name();
    if (std::find(classes.begin(), classes.end(), cls) == classes.end()) continue;
    Name n(std::any_cast<std::string>(e->get_editor_property_any("parameter_name")));
    // Names that are None are skipped. When several expressions share a name, it is listed once,
    // at its first position.
    if (!n.is_none() && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  }
  return out;
}

}  // namespace

// Only an exact, case-sensitive member name matches; anything else raises EditorError.
BlendMode blend_mode_named(std::string_view name) {
  static const std::pair<std::string_view, BlendMode> NAMES[] = {
      {"BLEND_OPAQUE", BlendMode::BLEND_OPAQUE},
      {"BLEND_MASKED", BlendMode::BLEND_MASKED},
      {"BLEND_TRANSLUCENT", BlendMode::BLEND_TRANSLUCENT},
      {"BLEND_ADDITIVE", BlendMode::BLEND_ADDITIVE},
      {"BLEND_MODULATE", BlendMode::BLEND_MODULATE},
      {"BLEND_TRANSLUCENT_COLORED_TRANSMITTANCE", BlendMode::BLEND_TRANSLUCENT_COLORED_TRANSMITTANCE},
  };
  for (const auto& [n, v] : NAMES)
    if (n == name) return v;
  throw EditorError("BlendMode has no member " + std::string(name));
}

std::vector<Name> MaterialEditingLibrary::get_scalar_parameter_names(const Ref<MaterialInterface>& m) {
  editor().faults.check("MaterialEditingLibrary.get_scalar_parameter_names");
  return parameter_names_of(m, {"MaterialExpressionScalarParameter"});
}
std::vector<Name> MaterialEditingLibrary::get_vector_parameter_names(const Ref<MaterialInterface>& m) {
  editor().faults.check("MaterialEditingLibrary.get_vector_parameter_names");
  return parameter_names_of(m, {"MaterialExpressionVectorParameter"});
}
std::vector<Name> MaterialEditingLibrary::get_texture_parameter_names(const Ref<MaterialInterface>& m) {
  editor().faults.check("MaterialEditingLibrary.get_texture_parameter_names");
  return parameter_names_of(m, {"MaterialExpressionTextureSampleParameter2D", "MaterialExpressionTextureObjectParameter"});
}
std::vector<Name> MaterialEditingLibrary::get_static_switch_parameter_names(const Ref<MaterialInterface>& m) {
  return parameter_names_of(m, {"MaterialExpressionStaticSwitchParameter"});
}

// `update_static_permutation` is ignored. An existing entry with the same name is overwritten,
// otherwise one is appended, and the instance is marked dirty and true returned in both cases.
bool MaterialEditingLibrary::set_material_instance_static_switch_parameter_value(
    const Ref<MaterialInstanceConstant>& mi, const std::string& name, bool value, bool /*update_static_permutation*/) {
  editor().faults.check("MaterialEditingLibrary.set_material_instance_static_switch_parameter_value");
  MaterialInstanceConstant& inst = *mi;
  inst.dirty = true;
  for (auto& e : inst.static_switch_parameter_values)
    if (e.parameter_info.name == name) {
      e.value = value;
      return true;
    }
  inst.static_switch_parameter_values.push_back({{name}, value});
  return true;
}

void MaterialEditingLibrary::clear_all_material_instance_parameters(const Ref<MaterialInstanceConstant>& mi) {
  editor().faults.check("MaterialEditingLibrary.clear_all_material_instance_parameters");
  MaterialInstanceConstant& inst = *mi;
  // All four override lists are emptied, so parameter lookups on this instance now fall through to
  // its parents' overrides or to the root material's defaults.
  inst.scalar_parameter_values.clear();
  inst.vector_parameter_values.clear();
  inst.texture_parameter_values.clear();
  inst.static_switch_parameter_values.clear();
  inst.dirty = true;
}

}  // namespace unreal
