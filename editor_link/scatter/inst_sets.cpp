/*
 * Keeps Blender-owned sets of instances on a static mesh actor, each in its own instanced
 * component. A component is found by a tag made of INST_TAG and the set's key. _h_inst reads the
 * message, works out the kept keys, and drops the components of keys that are not kept. For each
 * set it then loads the mesh, finds or adds the component and writes the rows parsed from a flat
 * list of ten numbers per instance. Components are added and deleted through the editor's
 * subobject data subsystem, all inside one transaction. Sets whose mesh cannot be loaded are
 * reported afterwards in one "inst_missing" message.
 */
#include "editor_link/scatter/inst_sets.hpp"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/edits/msg.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/scene/actors.hpp"
#include "editor_link/scene/names.hpp"
#include "headless/packages.hpp"
#include "headless/transaction.hpp"

namespace corvane_editor {

using corvane::Json;
using unreal::ActorComponent;
using unreal::InstancedStaticMeshComponent;
using unreal::Ref;
using unreal::SubobjectDataBlueprintFunctionLibrary;
using Lib = SubobjectDataBlueprintFunctionLibrary;

namespace {

// A member that must be a list (absent or null: empty).
const Json& list_member(const Json& m, const char* key) {
  static const Json empty = Json::array();
  auto it = m.find(key);
  if (it == m.end() || it->is_null()) return empty;
  if (!it->is_array()) throw corvane::Error(std::string("\"") + key + "\" must be a list");
  return *it;
}

// An absent or null "sets" is the shared empty object; any other non-object throws.
const Json& sets_member(const Json& m) {
  static const Json empty = Json::object();
  auto it = m.find("sets");
  if (it == m.end() || it->is_null()) return empty;
  if (!it->is_object()) throw corvane::Error("\"sets\" must be an object");
  return *it;
}

// The keys the actor keeps: those of `keys`, and every key the message sets, so that a set is never
// deleted and then written in the same message.
std::set<std::string> kept_keys(const Json& m, const Json& sets) {
  std::set<std::string> keep;
  for (const Json& k : list_member(m, "keys")) {
    // Lists and objects throw; numbers, booleans and null are accepted but never kept.
    if (k.is_structured()) throw corvane::Error("a set key must be a text, not " + std::string(corvane::py_type_name(k)));
    // Any other non-text can never equal a tag's key.
    if (k.is_string()) keep.insert(k.get<std::string>());
  }
  for (const auto& [key, value] : sets.items()) keep.insert(key);
  return keep;
}

double row_number(const Json& v) {
  // Integers and booleans go through the library's float conversion; text, null and structures
  // throw.
  if (v.is_number_float()) return v.get<double>();
  if (v.is_number() || v.is_boolean()) return corvane::to_float(v);
  throw corvane::Error("an instance row holds " + std::string(corvane::py_type_name(v)) + ", not a number");
}

}  // namespace

unreal::SubobjectDataSubsystem _sds() { return unreal::get_engine_subsystem<unreal::SubobjectDataSubsystem>(); }

// "obj:Rock" gives "BlenderInst_" plus the made-safe "Rock"; any other key loses its colons first,
// so "a:b" becomes "ab". The part is limited to 40 by _safe.
std::string _inst_comp_name(const std::string& key) {
  std::string part;
  if (key.rfind("obj:", 0) == 0) {
    part = key.substr(4);
  } else {
    part = key;
    std::erase(part, ':');
  }
  return "BlenderInst_" + _safe(part, 40);
}

InstComps _inst_comps(const ActorRef& a) {
  InstComps out;
  const std::string tag = INST_TAG;
  for (const auto& comp : a->get_components_by_class(InstancedStaticMeshComponent::static_class())) {
    const auto c = comp.cast<InstancedStaticMeshComponent>();
    for (const unreal::Name& n : c->component_tags) {
      const std::string t = n.to_string();
      // A component with several matching tags appears under each key; two components tagged with
      // the same key leave only the later one.
      if (t.rfind(tag, 0) == 0) out[t.substr(tag.size())] = c;
    }
  }
  return out;
}

Ref<InstancedStaticMeshComponent> _add_inst_comp(const ActorRef& a, const std::string& key) {
  const unreal::SubobjectDataSubsystem sds = _sds();
  const auto handles = sds.k2_gather_subobject_data_for_instance(a);
  if (handles.empty()) throw corvane::Error("no subobject data for " + a->get_actor_label());
  // The new component is attached under the root component's handle, or under the first handle
  // when no root is found.
  unreal::SubobjectDataHandle parent = handles.front();
  for (const auto& h : handles)
    if (Lib::is_root_component(Lib::get_data(h))) {
      parent = h;
      break;
    }
  unreal::AddNewSubobjectParams params;
  params.parent_handle = parent;
  params.new_class = &InstancedStaticMeshComponent::static_class();
  const auto [handle, reason] = sds.add_new_subobject(params);
  const auto c = Lib::get_object(Lib::get_data(handle)).cast<InstancedStaticMeshComponent>();
  // The subsystem's reason is included in the error when no component came out.
  if (!c.get())
    throw corvane::Error("could not add an instanced component to " + a->get_actor_label() + ": " + reason);
  // The editor keeps its own name when this one is taken; the tag alone identifies the set.
  sds.rename_subobject(handle, _inst_comp_name(key));
  // Any earlier tags are replaced, so the component belongs to exactly this key.
  c->component_tags = {unreal::Name(INST_TAG + key)};
  return c;
}

void _drop_inst_comps(const ActorRef& a, const std::vector<Ref<ActorComponent>>& comps) {
  const unreal::SubobjectDataSubsystem sds = _sds();
  const auto handles = sds.k2_gather_subobject_data_for_instance(a);
  if (handles.empty()) return;
  std::vector<unreal::SubobjectDataHandle> doomed;
  for (const auto& h : handles) {
    // Handles are matched to components by object pointer, and the deletion is issued through the
    // first handle.
    const unreal::Object* o = Lib::get_object(Lib::get_data(h)).get();
    if (std::any_of(comps.begin(), comps.end(), [&](const auto& c) { return c.get() == o; })) doomed.push_back(h);
  }
  if (!doomed.empty()) sds.k2_delete_subobjects_from_instance(handles.front(), doomed);
}

std::vector<unreal::Transform> _inst_transforms(const Json& flat) {
  std::vector<unreal::Transform> out;
  if (!flat.is_array()) throw corvane::Error("\"xf\" must be a list of numbers");
  const std::size_t n = flat.size();
  out.reserve(n / 10);
  // Each row is location (3), rotation quaternion (4) and scale (3); an incomplete last row is
  // ignored, so 25 numbers give 2 transforms.
  for (std::size_t i = 0; i + 10 <= n; i += 10) {
    double v[10];
    for (std::size_t k = 0; k < 10; ++k) v[k] = row_number(flat[i + k]);
    out.emplace_back(unreal::Vector(v[0], v[1], v[2]), unreal::Quat(v[3], v[4], v[5], v[6]),
                     unreal::Vector(v[7], v[8], v[9]));
  }
  return out;
}

void _h_inst(const Json& m) {
  const Json& id = need(m, "id");
  const ActorRef a = find_by_id(id);
  // Anything but a live static mesh actor is ignored without an answer.
  if (a.is_none() || !a->is_a<unreal::StaticMeshActor>()) return;
  const Json& sets = sets_member(m);
  const std::set<std::string> keep = kept_keys(m, sets);
  Json missing = Json::array();
  bool dropped = false;
  {
    unreal::ScopedEditorTransaction tr("Ostrel: instances " + a->get_actor_label());
    InstComps present = _inst_comps(a);
    std::vector<Ref<ActorComponent>> gone;
    // One component can carry several keys, so it is queued for deletion once only.
    for (const auto& [key, c] : present)
      if (!keep.count(key) && std::none_of(gone.begin(), gone.end(), [&c = c](const auto& g) { return g.get() == c.get(); }))
        gone.emplace_back(c);
    if (!gone.empty()) {
      _drop_inst_comps(a, gone);
      dropped = true;
      // A component dropped for one of its keys is gone for all of them: a kept key gets a new one.
      std::erase_if(present, [&](const auto& e) {
        return std::any_of(gone.begin(), gone.end(), [&](const auto& g) { return g.get() == e.second.get(); });
      });
    }
    for (const auto& [key, set] : sets.items()) {
      // Every set must be an object, or the message throws at that set.
      if (!set.is_object()) throw corvane::Error("the set " + corvane::repr_str(key) + " must be an object");
      const auto asset_it = set.find("asset");
      const Json asset = asset_it == set.end() ? Json() : *asset_it;
      Ref<unreal::StaticMesh> mesh;
      // A falsy asset, or one that does not load as a static mesh, is reported as missing and its
      // set is left as it was.
      if (corvane::truthy(asset)) {
        if (!asset.is_string()) throw corvane::Error("the \"asset\" of a set must be a text");
        mesh = unreal::load_asset(asset.get<std::string>()).cast<unreal::StaticMesh>();
      }
      if (!mesh.get()) {
        missing.push_back(asset);
        continue;
      }
      auto found = present.find(key);
      // A new key gets its component here, and it is recorded in `present`.
      const Ref<InstancedStaticMeshComponent> c =
          found != present.end() ? found->second : (present[key] = _add_inst_comp(a, key));
      c->modify();
      // The mesh is set only when it differs.
      if (c->get_editor_property<Ref<unreal::StaticMesh>>("static_mesh").get() != mesh.get()) c->set_static_mesh(mesh);
      const auto xf_it = set.find("xf");
      const std::vector<unreal::Transform> rows =
          xf_it == set.end() || xf_it->is_null() ? std::vector<unreal::Transform>() : _inst_transforms(*xf_it);
      // With the same number of instances the rows are updated in place; otherwise the component
      // is cleared and refilled. Three rows on three instances update, three on five clear and add
      // three, and no rows clear the component.
      if (!rows.empty() && c->get_instance_count() == static_cast<int>(rows.size())) {
        c->batch_update_instances_transforms(0, rows, false, true, false);
      } else {
        c->clear_instances();
        if (!rows.empty()) c->add_instances(rows, false, false, false);
      }
    }
  }
  // Missing assets are reported after the transaction, with the actor's id as Blender sent it.
  if (!missing.empty()) _send(Json{{"t", "inst_missing"}, {"id", id}, {"assets", std::move(missing)}});
  // Viewports are redrawn only when something may have changed.
  if (!sets.empty() || dropped) _invalidate_viewports();
}

}  // namespace corvane_editor
