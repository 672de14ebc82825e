/*
 * Serves the "assign" message, which sets material slots from Blender. _h_assign parses the slot
 * list with slot_entries and then picks a form. With no id, the slots go into a link-owned static
 * mesh asset. A skeletal mesh actor has its link-owned mesh's material list rewritten, and a
 * static mesh actor gets per-actor overrides or, under asset_level, writes into a project mesh.
 * Each form maps Blender slots to Unreal slots by name first and index second, counts a new
 * revision before saving a changed mesh, and redraws the viewports.
 */
#include "editor_link/materials/assign.hpp"

#include <cmath>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/assets/asset_records.hpp"
#include "editor_link/assets/import.hpp"
#include "editor_link/edits/msg.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scene/actors.hpp"
#include "editor_link/scene/content_path.hpp"
#include "editor_link/scene/kinds.hpp"
#include "editor_link/scene/overrides.hpp"
#include "headless/asset_query.hpp"
#include "headless/packages.hpp"
#include "headless/transaction.hpp"

namespace corvane_editor {

using corvane::Json;
using unreal::MaterialInterface;
using unreal::Ref;
using unreal::StaticMesh;

namespace {

using SlotWrite = std::pair<int, Ref<MaterialInterface>>;

// A whole number as the peer compares it (1 == 1.0 == True), or nothing for any other value.
std::optional<long long> slot_whole(const Json& v) {
  // Integers and booleans go through to_int, so true counts as 1.
  if (v.is_number_integer() || v.is_boolean()) return corvane::to_int(v);
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // A float counts only when finite, without a fraction and below 9e18 in size, so the cast
    // cannot overflow: 2.0 gives 2, while 2.5 and NaN give nothing.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e18) return static_cast<long long>(d);
  }
  return std::nullopt;
}

std::string slot_text(const Json& v, const char* what) {
  // Null means no name or no material and becomes the empty text.
  if (v.is_null()) return {};
  if (!v.is_string()) throw corvane::Error(std::string("a slot's ") + what + " must be a text");
  return v.get<std::string>();
}

// The material at a path; nothing for an empty path, or one that loads no material.
Ref<MaterialInterface> slot_material(const std::string& path) {
  if (path.empty()) return {};
  return unreal::load_asset(path).cast<MaterialInterface>();
}

bool same_material(const Ref<MaterialInterface>& a, const Ref<MaterialInterface>& b) { return a.get() == b.get(); }

// The package is the object path up to its first dot: "/Game/A/M.M" gives "/Game/A/M", and a path
// without a dot is kept whole.
std::string assign_package_of(const std::string& object_path) { return object_path.substr(0, object_path.find('.')); }

void assign_asset(const Json& m, const std::vector<SlotEntry>& slots) {
  const std::string asset = text_or(m, "asset");
  if (!_link_owned(assign_package_of(asset))) return;
  auto sm = unreal::load_asset(asset).cast<StaticMesh>();
  if (sm.is_none()) return;
  bool changed = false;
  for (const SlotEntry& e : slots) {
    const auto idx = _slot_index(sm, e.name, e.i);
    const auto mi = slot_material(e.path);
    // A slot is skipped when it maps to no Unreal slot, names no loadable material, or already
    // holds that material, so an empty path never clears a slot in this form.
    if (!idx || mi.is_none() || same_material(sm->get_material(*idx), mi)) continue;
    // modify() runs once, before the first change, and only when something changes.
    if (!changed) sm->modify();
    sm->set_material(*idx, mi);
    changed = true;
  }
  if (!changed) return;
  // A swap saved within the package stamp's second into a package of the same size shows on disk
  // as nothing: the revision tells the mesh's files apart. Counted before the save, which may fail
  // with the slots already set.
  new_revision(sm->get_path_name());
  unreal::EditorAssetLibrary::save_loaded_asset(sm, false);
  _invalidate_viewports();
}

void assign_static(const std::string& id, const Ref<unreal::StaticMeshActor>& a, const Json& m,
                   const std::vector<SlotEntry>& slots) {
  auto smc = a->static_mesh_component();
  auto sm = smc->get_editor_property<Ref<StaticMesh>>("static_mesh");
  // An empty reference is reset to plain null so that the is_none tests below see no mesh.
  if (sm.get() == nullptr) sm = nullptr;
  std::vector<Ref<MaterialInterface>> ov;
  try {
    ov = smc->get_editor_property<std::vector<Ref<MaterialInterface>>>("override_materials");
  } catch (const corvane::Error&) {
    // Overrides that cannot be read count as none, so every wanted override below gets written.
    ov.clear();
  }
  const bool asset_level = corvane::truthy(m.value("asset_level", Json()));
  // Only project meshes take materials into the asset: engine and plugin meshes are shared with
  // everything else that uses them, so their slots stay per-actor overrides.
  const bool asset_writable = !sm.is_none() && sm->package_name().rfind("/Game/", 0) == 0;
  // ov_slots holds Blender slot indices that stay overrides even under asset_level; entries that
  // are not whole numbers are dropped.
  std::set<long long> ov_slots;
  if (auto it = m.find("ov_slots"); it != m.end() && !it->is_null()) {
    if (!it->is_array()) throw corvane::Error("\"ov_slots\" must be a list");
    for (const Json& v : *it)
      if (auto w = slot_whole(v)) ov_slots.insert(*w);
  }

  std::vector<SlotWrite> asset_set, comp_set;
  for (const SlotEntry& e : slots) {
    const auto idx = _slot_index(sm, e.name, e.i);
    if (!idx) continue;
    const auto mi = slot_material(e.path);
    // A path that loads no material skips the slot instead of clearing it, while an empty path
    // goes on and wants no override.
    if (!e.path.empty() && mi.is_none()) continue;
    const Ref<MaterialInterface> own = sm.is_none() ? Ref<MaterialInterface>() : sm->get_material(*idx);
    Ref<MaterialInterface> want;
    // There are three cases. A slot in ov_slots takes the material as an override. Under
    // asset_level, a writable mesh takes it into the asset and its override is cleared, since want
    // stays null. Otherwise an override is kept only where it differs from the mesh's own
    // material.
    if (asset_level && ov_slots.count(e.i)) {
      want = mi;
    } else if (asset_level && asset_writable && !mi.is_none()) {
      if (!same_material(own, mi)) asset_set.emplace_back(*idx, mi);
    } else if (!mi.is_none() && !same_material(mi, own)) {
      want = mi;
    }
    // An index past the end of the override list counts as no override, and a write is queued only
    // where the current override differs from the wanted one.
    const Ref<MaterialInterface> cur = static_cast<std::size_t>(*idx) < ov.size() ? ov[*idx] : Ref<MaterialInterface>();
    if (!same_material(cur, want)) comp_set.emplace_back(*idx, want);
  }

  if (!asset_set.empty() || !comp_set.empty()) {
    {
      // The asset and component writes share one undo transaction, which this scope closes before
      // the save.
      unreal::ScopedEditorTransaction tr("Ostrel: materials " + a->get_actor_label());
      if (!asset_set.empty()) {
        sm->modify();
        for (const auto& [idx, mi] : asset_set) sm->set_material(idx, mi);
      }
      if (!comp_set.empty()) {
        a->modify();
        for (const auto& [idx, want] : comp_set) smc->set_material(idx, want);
      }
    }
    if (!asset_set.empty()) {
      new_revision(sm->get_path_name());
      unreal::EditorAssetLibrary::save_loaded_asset(sm, false);
    }
  }

  // The scans compare against this record, so the change is not sent back as an edit in Unreal.
  if (state().known.count(id)) _set_known(id, "mats", _overrides(smc, sm));
  // The viewports are redrawn even when no write was needed.
  _invalidate_viewports();
}

}  // namespace

std::vector<SlotEntry> slot_entries(const Json& slots) {
  std::vector<SlotEntry> out;
  // A missing "slots" arrives here as null, because _h_assign defaults it, and gives no entries.
  if (slots.is_null()) return out;
  if (!slots.is_array()) throw corvane::Error("\"slots\" must be a list");
  for (const Json& s : slots) {
    if (!s.is_array() || s.size() != 3) throw corvane::Error("a slot entry must be a list of three values");
    const auto i = slot_whole(s[0]);
    if (!i) throw corvane::Error("a slot index must be a whole number");
    // For example, [2, "Body", null] gives i 2, name "Body" and an empty path.
    out.push_back({*i, slot_text(s[1], "name"), slot_text(s[2], "material path")});
  }
  return out;
}

std::optional<int> _slot_index(const Ref<StaticMesh>& sm, const std::string& name, long long index) {
  std::vector<unreal::StaticMaterial> slots;
  // Without a mesh the slot list stays empty, so only index 0 can match.
  if (sm.get()) slots = sm->get_editor_property<std::vector<unreal::StaticMaterial>>("static_materials");
  if (!name.empty()) {
    const std::string k = _mat_key(name);
    // Slot names are tried before material names, each compared by material key, and the first
    // match wins.
    for (std::size_t n = 0; n < slots.size(); ++n)
      if (_mat_key(slots[n].material_slot_name.to_string()) == k) return static_cast<int>(n);
    for (std::size_t n = 0; n < slots.size(); ++n) {
      const auto& mi = slots[n].material_interface;
      if (mi.get() && _mat_key(mi->get_name()) == k) return static_cast<int>(n);
    }
  }
  // A mesh without slots still has slot 0 to override.
  const long long bound = std::max<long long>(static_cast<long long>(slots.size()), 1);
  // With 3 slots, indices 0 to 2 match; with no slots only 0 matches; a negative index never does.
  if (index >= 0 && index < bound) return static_cast<int>(index);
  return std::nullopt;
}

void _assign_skel(const ActorRef& a, const std::vector<SlotEntry>& slots) {
  auto skm = _skel_of(a);
  // Nothing happens when the actor has no skeletal mesh or the link does not own the mesh.
  if (skm.get() == nullptr || !_link_owned(skm->get_path_name())) return;
  auto mats = skm->get_editor_property<std::vector<unreal::SkeletalMaterial>>("materials");
  bool changed = false;
  for (const SlotEntry& e : slots) {
    const auto mi = slot_material(e.path);
    if (mi.is_none()) continue;
    std::optional<std::size_t> idx;
    if (const std::string k = _mat_key(e.name); !k.empty())
      for (std::size_t n = 0; n < mats.size() && !idx; ++n)
        if (_mat_key(mats[n].material_slot_name.to_string()) == k ||
            _mat_key(mats[n].imported_material_slot_name.to_string()) == k)
          idx = n;
    // The index fallback must lie within the material list: unlike _slot_index, an empty list has
    // no slot 0.
    if (!idx && e.i >= 0 && e.i < static_cast<long long>(mats.size())) idx = static_cast<std::size_t>(e.i);
    // Several entries aimed at one slot leave the last one's material there.
    if (!idx || same_material(mats[*idx].material_interface, mi)) continue;
    mats[*idx].material_interface = mi;
    changed = true;
  }
  if (!changed) return;
  // The edited copy of the list is written back once, after modify, and only then is a revision
  // counted and the mesh saved.
  skm->modify();
  skm->set_editor_property("materials", mats);
  new_revision(skm->get_path_name());
  unreal::EditorAssetLibrary::save_loaded_asset(skm, false);
  _invalidate_viewports();
}

void _h_assign(const Json& m) {
  const std::vector<SlotEntry> slots = slot_entries(m.value("slots", Json()));
  const Json id = m.value("id", Json());
  // A missing or falsy id selects the asset form.
  if (!corvane::truthy(id)) return assign_asset(m, slots);
  ActorRef a = find_by_id(id);
  // Skeletal mesh actors are tested first, and an actor that is neither skeletal nor static-mesh
  // is ignored.
  if (auto skel = a.cast<unreal::SkeletalMeshActor>(); !skel.is_none()) return _assign_skel(a, slots);
  auto sma = a.cast<unreal::StaticMeshActor>();
  if (sma.is_none()) return;
  assign_static(id.get<std::string>(), sma, m, slots);
}

}  // namespace corvane_editor
