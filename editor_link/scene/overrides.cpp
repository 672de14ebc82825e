#include "editor_link/scene/overrides.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "editor_link/scene/content_path.hpp"
#include "editor_link/scene/kinds.hpp"

namespace corvane_editor {

using unreal::MaterialInterface;
using unreal::Ref;
using unreal::StaticMaterial;
using unreal::StaticMesh;
using Materials = std::vector<Ref<MaterialInterface>>;

namespace {
// A handle that is unset, or whose object is gone, is nothing to the scripting layer.
template <class T>
bool nothing(const Ref<T>& r) {
  return r.get() == nullptr;
}

bool all_nothing(const Materials& ov) {
  return std::all_of(ov.begin(), ov.end(), [](auto& o) { return nothing(o); });
}
}  // namespace

corvane::Json _overrides(const Ref<unreal::StaticMeshComponent>& c, Ref<StaticMesh> sm) {
  Materials ov;
  try {
    ov = c->get_editor_property<Materials>("override_materials");
  } catch (const corvane::Error&) {
    return corvane::Json::array();
  }
  if (ov.empty() || all_nothing(ov)) return corvane::Json::array();
  if (nothing(sm)) {
    try {
      sm = c->get_editor_property<Ref<StaticMesh>>("static_mesh");
    } catch (const corvane::Error&) {
      sm = nullptr;
    }
  }
  return _override_list(ov, sm);
}

corvane::Json _override_list(const Materials& ov, const Ref<StaticMesh>& sm) {
  corvane::Json out = corvane::Json::array();
  if (nothing(sm) || ov.empty() || all_nothing(ov)) return out;
  // The root followed by "/": a sibling folder that merely starts with the root's name is not ours.
  const bool own = _link_owned(sm->get_path_name());
  const auto slots = sm->get_editor_property<std::vector<StaticMaterial>>("static_materials");
  for (std::size_t i = 0; i < ov.size(); ++i) {
    const Ref<MaterialInterface>& o = ov[i];
    if (nothing(o) || i >= slots.size()) continue;
    const Ref<MaterialInterface>& base = slots[i].material_interface;
    if (o.get() == base.get() && !own) continue;
    out.push_back(corvane::Json::array({static_cast<long long>(i), slots[i].material_slot_name.to_string(),
                                        nothing(base) ? std::string() : base->get_name(), o->get_path_name()}));
  }
  return out;
}

corvane::Json _slot_mats(const Ref<StaticMesh>& sm) {
  corvane::Json out = corvane::Json::array();
  try {
    for (const StaticMaterial& s : sm->get_editor_property<std::vector<StaticMaterial>>("static_materials")) {
      const Ref<MaterialInterface>& m = s.material_interface;
      if (nothing(m))
        out.push_back(corvane::Json::array({s.material_slot_name.to_string(), "", ""}));
      else
        out.push_back(corvane::Json::array({s.material_slot_name.to_string(), m->get_name(), m->get_path_name()}));
    }
  } catch (const corvane::Error&) {
    // A mesh that is nothing, or a slot that cannot be read: the rows so far.
  }
  return out;
}

}  // namespace corvane_editor
