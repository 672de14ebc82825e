/*
 * Builds the per-component list in a group actor's record. Each visible static-mesh component that
 * has a mesh gives its asset path, its placement relative to the actor and its name. An instanced
 * component adds its flattened instance transforms, change signature and edit kind, and any
 * component adds override materials when it has them. The actor's spline records come last. _ucs
 * separately tells whether a component's creation method reads as the user construction script.
 */
#include "editor_link/scene/groups.hpp"

#include <nlohmann/json.hpp>

#include "editor_link/scene/instances.hpp"
#include "editor_link/scene/names.hpp"
#include "editor_link/scene/overrides.hpp"
#include "editor_link/scene/scene_state.hpp"
#include "editor_link/scene/xf.hpp"
#include "editor_link/scene/splines.hpp"

namespace corvane_editor {

using unreal::ComponentCreationMethod;
using unreal::InstancedStaticMeshComponent;
using unreal::Ref;
using unreal::StaticMesh;
using unreal::StaticMeshComponent;

corvane::Json _group_comps(const Ref<unreal::Actor>& actor) {
  // Every "rel" is the component's world transform expressed against this one actor transform, and
  // the same transform is handed to the spline records so both share one frame.
  const unreal::Transform t = actor->get_actor_transform();
  corvane::Json out = corvane::Json::array();
  for (const auto& comp : actor->get_components_by_class(StaticMeshComponent::static_class())) {
    // Spline mesh segments follow their spline, which is listed instead.
    if (comp->is_a<unreal::SplineMeshComponent>()) continue;
    const auto c = comp.cast<StaticMeshComponent>();
    Ref<StaticMesh> m;
    try {
      // Visibility and the mesh are read in one try, so a component whose properties cannot be
      // read is skipped instead of failing the whole list.
      if (!c->is_visible()) continue;
      m = c->get_editor_property<Ref<StaticMesh>>("static_mesh");
    } catch (const corvane::Error&) {
      continue;
    }
    if (!m.get()) continue;
    corvane::Json e = corvane::Json::object();
    e["asset"] = m->get_path_name();
    e["rel"] = _xf_of_transform(c->get_world_transform().get_relative_transform(t));
    e["name"] = c->get_name();
    if (const auto ism = comp.cast<InstancedStaticMeshComponent>(); ism.get()) {
      corvane::Json rows = corvane::Json::array();
      const int n = ism->get_instance_count();
      for (int i = 0; i < n; ++i) {
        const auto tr = ism->get_instance_transform(i, false);
        if (!tr) continue;  // a gap closes up; there is no placeholder row
        // Each kept instance appends ten numbers to one flat array: translation to 2 places,
        // quaternion x, y, z, w to 5, scale to 4. The k-th returned instance therefore fills
        // entries 10k to 10k+9.
        for (double v : {_r(tr->translation.x, 2), _r(tr->translation.y, 2), _r(tr->translation.z, 2),
                         _r(tr->rotation.x, 5), _r(tr->rotation.y, 5), _r(tr->rotation.z, 5), _r(tr->rotation.w, 5),
                         _r(tr->scale3d.x, 4), _r(tr->scale3d.y, 4), _r(tr->scale3d.z, 4)})
          rows.push_back(v);
      }
      e["inst"] = std::move(rows);
      e["sig"] = _inst_sig(ism);
      e["edit"] = _inst_edit_kind(actor, comp);
    }
    if (corvane::Json o = _overrides(c, m); !o.empty()) e["mats"] = std::move(o);
    out.push_back(std::move(e));
  }
  for (auto& s : _spline_comps(actor, t)) out.push_back(std::move(s));
  return out;
}

bool _ucs(const Ref<unreal::ActorComponent>& c) {
  try {
    // Only the user construction script counts; a simple construction script component, or one
    // whose creation method cannot be read, gives false.
    return c->get_editor_property<ComponentCreationMethod>("creation_method") ==
           ComponentCreationMethod::USER_CONSTRUCTION_SCRIPT;
  } catch (const corvane::Error&) {
    return false;
  }
}

}  // namespace corvane_editor
