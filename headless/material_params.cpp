// Which parameters a material or material instance exposes.
#include <algorithm>
#include <set>

#include "headless/editor.hpp"
#include "headless/materials.hpp"

namespace unreal {
namespace {

// The material at the root of the parent chain, or null (no parent, or a cycle).
const Material* root_material(const MaterialInterface* m) {
  std::set<const MaterialInterface*> seen;
  while (m && seen.insert(m).second) {
    if (auto* mat = dynamic_cast<const Material*>(m)) return mat;
    auto* mi = dynamic_cast<const MaterialInstanceConstant*>(m);
    m = mi ? mi->parent.get() : nullptr;
  }
  return nullptr;
}

std::vector<std::string> names_of(const Ref<MaterialInterface>& m, std::string_view expression_class) {
  std::vector<std::string> out;
  const Material* mat = root_material(m.operator->());
  if (!mat) return out;
  for (const auto& e : mat->expressions) {
    if (e->get_class().get_name() != expression_class) continue;
    auto it = e->values.find("parameter_name");
    if (it == e->values.end()) continue;
    std::string name;
    if (auto* n = std::any_cast<Name>(&it->second)) name = n->to_string();
    else if (auto* t = std::any_cast<std::string>(&it->second)) name = *t;
    if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

}  // namespace

std::vector<std::string> MaterialEditingLibrary::get_scalar_parameter_names(const Ref<MaterialInterface>& m) {
  editor().faults.check("MaterialEditingLibrary.get_scalar_parameter_names");
  return names_of(m, "MaterialExpressionScalarParameter");
}

std::vector<std::string> MaterialEditingLibrary::get_vector_parameter_names(const Ref<MaterialInterface>& m) {
  editor().faults.check("MaterialEditingLibrary.get_vector_parameter_names");
  return names_of(m, "MaterialExpressionVectorParameter");
}

}  // namespace unreal
