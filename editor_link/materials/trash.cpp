/*
 * Runs the delayed clean-up of queued material assets, where state().trash maps each asset path to
 * the wall-clock time it was queued. _h_mat_drop adds a dropped material's folder to the queue.
 * Each trash_pass takes the paths whose wait is over and drops those past the give-up time or no
 * longer on disk. It then keeps any path that the open level shows, that a remaining link-made
 * instance uses, or that is referenced from outside the candidates, directly or through other kept
 * candidates. What is left is reported once or deleted, as auto_delete says.
 */
#include "editor_link/materials/trash.hpp"

#include <algorithm>
#include <any>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/error.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/graphmat/mat_assets.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/log.hpp"
#include "editor_link/scene/editor_access.hpp"
#include "editor_link/scene/names.hpp"
#include "headless/asset_query.hpp"
#include "headless/asset_registry.hpp"
#include "headless/decal.hpp"
#include "headless/map_package.hpp"
#include "headless/packages.hpp"

namespace corvane_editor {

using corvane::Json;
using unreal::Ref;

namespace {

// Object paths look like package.object; without a dot, find gives npos and the whole string is
// taken as the package.
std::string trash_package_of(const std::string& object_path) { return object_path.substr(0, object_path.find('.')); }

void show_material(std::set<std::string>& shown, const unreal::Object* material) {
  // A null material, such as an empty slot, adds nothing.
  if (material) shown.insert(trash_package_of(material->get_path_name()));
}

// A landscape's material, when this editor's landscapes have one.
const unreal::Object* landscape_material(const unreal::Actor& a) {
  std::any v;
  // Reading the property throws for an actor that has none; that is taken as no material.
  try {
    v = a.get_editor_property_any("landscape_material");
  } catch (const corvane::Error&) {
    return nullptr;
  }
  // The property may come back as any of these reference types, tried in turn; any other type
  // gives null.
  if (auto* r = std::any_cast<Ref<unreal::MaterialInterface>>(&v)) return r->get();
  if (auto* r = std::any_cast<Ref<unreal::Material>>(&v)) return r->get();
  if (auto* r = std::any_cast<Ref<unreal::MaterialInstanceConstant>>(&v)) return r->get();
  if (auto* r = std::any_cast<Ref<unreal::Object>>(&v)) return r->get();
  return nullptr;
}

// What the level shows: the materials of every primitive component, decal and landscape, and the
// packages its actors are saved in. An actor that cannot be read is skipped.
void scan_level(std::set<std::string>& shown, std::set<std::string>& live_pkgs) {
  for (const auto& actor : _eas().get_all_level_actors()) {
    // Results are gathered per actor, so an actor that throws partway adds neither its package nor
    // a partial set of materials.
    std::set<std::string> found;
    std::string package;
    try {
      // An actor without a package leaves `package` empty, and that empty name is still added to
      // live_pkgs.
      if (auto p = actor->get_package(); !p.is_none()) package = p->get_name();
      for (const auto& c : actor->get_components_by_class(unreal::PrimitiveComponent::static_class()))
        for (const auto& m : c.cast<unreal::PrimitiveComponent>()->get_materials()) show_material(found, m.get());
      for (const auto& c : actor->get_components_by_class(unreal::DecalComponent::static_class()))
        show_material(found, c.cast<unreal::DecalComponent>()->get_decal_material().get());
      if (actor->is_a<unreal::LandscapeProxy>()) show_material(found, landscape_material(*actor));
    } catch (const corvane::Error&) {
      continue;
    }
    live_pkgs.insert(package);
    shown.insert(found.begin(), found.end());
  }
}

}  // namespace

void _h_mat_drop(const Json& m) {
  // A missing name reads as null, which is not truthy, so the message is ignored without an error.
  const Json name = m.value("name", Json());
  if (!corvane::truthy(name)) return;
  if (!name.is_string()) throw corvane::Error("\"name\" of a \"mat_drop\" message must be a text");
  // The name goes through _safe with 64 before it becomes a folder under MAT_ROOT; every asset
  // found there is queued.
  _trash_add(_assets_under(MAT_ROOT + "/" + _safe(name.get<std::string>(), 64)));
}

void _trash_tick() { trash_pass(AUTO_DELETE); }

void trash_pass(bool auto_delete) {
  S& s = state();
  Json& trash = s.trash;
  // A queue that is absent or empty means there is nothing to do.
  if (!trash.is_object() || trash.empty()) return;

  const double now = corvane::clock::time();
  std::vector<std::string> due;
  // For example, a path queued at t=100 is skipped by a pass at 102.5 and is due in a pass at 103.
  for (const auto& [path, t] : trash.items())
    if (now - t.get<double>() >= TRASH_DELAY_S) due.push_back(path);
  // When nothing is due, the pass returns before pruning, so entries past the give-up time stay
  // queued until some path is due.
  if (due.empty()) return;

  std::vector<std::string> old;
  for (const auto& [path, t] : trash.items())
    if (now - t.get<double>() > TRASH_GIVE_UP_S) old.push_back(path);
  for (const auto& p : old) trash.erase(p);
  std::erase_if(due, [&](const std::string& p) { return !trash.contains(p); });

  // This loops over a copy because `due` is edited inside it; an asset already gone only leaves
  // the queue.
  for (const auto& p : std::vector<std::string>(due))
    if (!unreal::EditorAssetLibrary::does_asset_exist(p)) {
      trash.erase(p);
      std::erase(due, p);
    }
  if (due.empty()) return;

  const std::set<std::string> cand(due.begin(), due.end());
  std::set<std::string> shown, live_pkgs;
  scan_level(shown, live_pkgs);

  // The textures of the link-made instances that stay count as in use.
  const unreal::AssetRegistry ar = unreal::AssetRegistryHelpers::get_asset_registry();
  // A material instance under MAT_ROOT keeps its textures in use unless it is itself a candidate
  // that the level does not show.
  for (const auto& rec : ar.get_assets_by_path(unreal::Name(MAT_ROOT), true)) {
    if (rec.asset_class_path.asset_name.to_string() != "MaterialInstanceConstant") continue;
    const std::string package = rec.package_name.to_string();
    if (cand.count(package) && !shown.count(package)) continue;
    auto mi = unreal::load_asset(package).cast<unreal::MaterialInstanceConstant>();
    if (mi.is_none()) continue;
    for (const auto& t : _used_textures(mi)) shown.insert(t);
  }

  // Referencers that count: not the open level, not its actors' packages, not temporary packages;
  // whether the level uses an asset was decided by what it shows.
  std::string world = _world_name();
  // The object part is cut off so the world compares as a package name against the referencer
  // names.
  world = world.substr(0, world.find('.'));
  const unreal::AssetRegistryDependencyOptions opts{
      .include_soft_package_references = true,
      .include_hard_package_references = true,
      .include_searchable_names = false,
      .include_soft_management_references = false,
      .include_hard_management_references = false,
  };
  std::map<std::string, std::vector<std::string>> refs_of;
  for (const auto& p : due) {
    auto& refs = refs_of[p];
    for (const auto& r : ar.get_referencers(unreal::Name(p), opts)) {
      const std::string name = r.to_string();
      // rfind at position 0 is a prefix test for temporary packages.
      if (name != world && !live_pkgs.count(name) && name.rfind("/Temp/", 0) != 0) refs.push_back(name);
    }
  }

  // Being kept flows from a referencing package to what it references, to a fixpoint.
  std::set<std::string> blocked;
  for (const auto& p : due)
    if (shown.count(p)) blocked.insert(p);
  // A candidate is kept if any referencer is outside the candidates or is already kept. For
  // example, if shown C references B and B references A, then B and then A get blocked, which may
  // take more than one pass. Candidates that reference only one another stay unblocked.
  for (bool added = true; added;) {
    added = false;
    for (const auto& p : due) {
      if (blocked.count(p)) continue;
      const auto& refs = refs_of[p];
      if (std::any_of(refs.begin(), refs.end(), [&](const std::string& r) { return !cand.count(r) || blocked.count(r); })) {
        blocked.insert(p);
        added = true;
      }
    }
  }

  std::vector<std::string> ready;
  for (const auto& p : due)
    if (!blocked.count(p)) ready.push_back(p);
  if (ready.empty()) return;
  // Only ready paths leave the queue; blocked ones are checked again by later passes until they
  // give up.
  for (const auto& p : ready) trash.erase(p);

  if (!auto_delete) {
    std::vector<std::string> fresh;
    for (const auto& p : ready)
      if (!s.unused.count(p)) fresh.push_back(p);
    // s.unused remembers every reported path, so each one is logged only the first time it turns
    // up ready.
    s.unused.insert(ready.begin(), ready.end());
    if (fresh.empty()) return;
    std::string line = std::to_string(fresh.size()) +
                       " material asset(s) no longer used - NOT deleted (AUTO_DELETE is off), delete them by hand if you like: ";
    for (std::size_t i = 0; i < fresh.size(); ++i) line += (i ? ", " : "") + fresh[i];
    _log(line);
    return;
  }
  std::vector<Ref<unreal::Object>> objs;
  for (const auto& p : ready)
    if (auto o = unreal::load_asset(p); !o.is_none()) objs.push_back(o);
  bool ok = true;
  // A false result means some of the objects could not be deleted, and the log line says so.
  if (!objs.empty()) ok = unreal::get_editor_subsystem<unreal::EditorAssetSubsystem>().delete_loaded_assets(objs);
  _log("removed " + std::to_string(objs.size()) + " replaced material asset(s)" + (ok ? "" : " (some could not be deleted)"));
}

}  // namespace corvane_editor
