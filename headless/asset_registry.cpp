/*
 * Builds asset-registry answers from the editor's live objects. Folder queries filter the editor's
 * asset paths by a trailing-slash prefix. Referencer queries scan each asset's direct references
 * and the components of every actor in the editor world, and they collect the referencing packages
 * in a set. Each public entry first calls editor().faults.check with its own name, so a test can
 * make that call fail. Deletion removes the on-disk package file for "/Game/" paths before
 * dropping the asset from the editor.
 */
#include "headless/asset_registry.hpp"

#include <filesystem>
#include <set>

#include "headless/actor.hpp"
#include "headless/assets.hpp"
#include "headless/decal.hpp"
#include "headless/editor.hpp"
#include "headless/packages.hpp"
#include "headless/subsystems.hpp"
#include "headless/world.hpp"

namespace unreal {
namespace {

// A null pointer or a non-asset object yields "", because dynamic_cast of either gives null, and
// add then ignores that empty package.
std::string package_of(const Object* o) {
  auto* a = dynamic_cast<const Asset*>(o);
  return a ? a->package_name() : std::string();
}

void add(std::set<std::string>& out, const Object* o) {
  if (std::string p = package_of(o); !p.empty()) out.insert(p);
}

// The packages an asset names directly.
std::set<std::string> references_of_asset(const Object& o) {
  std::set<std::string> out;
  // Only the first matching cast applies, so each object contributes references from one branch.
  if (auto* mi = dynamic_cast<const MaterialInstanceConstant*>(&o)) {
    add(out, mi->parent.get());
    for (const auto& t : mi->texture_parameter_values) add(out, t.parameter_value.get());
  } else if (auto* m = dynamic_cast<const Material*>(&o)) {
    for (const auto& e : m->expressions) {
      // Only expressions holding a "texture" value count. The pointer form of any_cast returns
      // null for a value of another type, so such entries are skipped instead of throwing.
      auto it = e->values.find("texture");
      if (it == e->values.end()) continue;
      if (auto* r = std::any_cast<Ref<Object>>(&it->second)) add(out, r->get());
    }
  } else if (auto* sm = dynamic_cast<const StaticMesh*>(&o)) {
    for (const auto& s : sm->static_materials) add(out, s.material_interface.get());
  } else if (auto* skm = dynamic_cast<const SkeletalMesh*>(&o)) {
    for (const auto& s : skm->materials) add(out, s.material_interface.get());
  }
  return out;
}

// The packages an actor's components use.
std::set<std::string> references_of_actor(const Actor& a) {
  std::set<std::string> out;
  for (const auto& c : a.get_components<ActorComponent>()) {
    if (auto* smc = dynamic_cast<const StaticMeshComponent*>(c.get())) {
      add(out, smc->static_mesh.get());
      for (const auto& m : smc->override_materials) add(out, m.get());
    } else if (auto* skc = dynamic_cast<const SkeletalMeshComponent*>(c.get())) {
      add(out, skc->skeletal_mesh_asset.get());
    } else if (auto* d = dynamic_cast<const DecalComponent*>(c.get())) {
      add(out, d->decal_material.get());
    }
  }
  return out;
}

std::string registry_folder_prefix(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/";
}

}  // namespace

std::vector<AssetData> AssetRegistry::get_assets_by_path(const Name& package_path, bool recursive) const {
  editor().faults.check("AssetRegistry.get_assets_by_path");
  const std::string prefix = registry_folder_prefix(package_path.to_string());
  std::vector<AssetData> out;
  for (const std::string& p : editor().asset_paths()) {
    if (p.rfind(prefix, 0) != 0) continue;
    const std::string package = p.substr(0, p.find('.'));
    // The slash test runs on the package part only. For the prefix "/Game/A/", the path
    // "/Game/A/X.X" is kept and "/Game/A/B/X.X" is skipped.
    if (!recursive && package.find('/', prefix.size()) != std::string::npos) continue;
    Ref<Object> o = editor().find_asset(p);
    // Every class path is recorded under "/Script/Engine", whatever the class.
    out.push_back({package, o->get_name(), {"/Script/Engine", o->get_class().get_name()}});
  }
  return out;
}

std::vector<Name> AssetRegistry::get_referencers(const Name& package_name,
                                                 const AssetRegistryDependencyOptions& options) const {
  editor().faults.check("AssetRegistry.get_referencers");
  std::vector<Name> out;
  // Only package references are modelled, so options that disable both kinds can match nothing.
  if (!options.include_hard_package_references && !options.include_soft_package_references) return out;
  const std::string target = package_name.to_string();
  std::set<std::string> refs;
  for (const std::string& p : editor().asset_paths()) {
    Ref<Object> o = editor().find_asset(p);
    const std::string package = package_of(o.get());
    // The package != target test keeps an asset's references to its own package out of the result.
    if (package != target && references_of_asset(*o).count(target)) refs.insert(package);
  }
  // Actor references are credited to the actor's package, and an actor without a package adds
  // nothing.
  if (World* w = editor().editor_world())
    for (const auto& a : w->get_actors())
      if (references_of_actor(*a).count(target))
        if (auto p = a->get_package(); !p.is_none()) refs.insert(p->get_name());
  // The std::set already gives one entry per package in name order.
  for (const auto& r : refs) out.emplace_back(r);
  return out;
}

AssetRegistry AssetRegistryHelpers::get_asset_registry() {
  editor().faults.check("AssetRegistryHelpers.get_asset_registry");
  return {};
}

template <>
EditorAssetSubsystem get_editor_subsystem<EditorAssetSubsystem>() {
  editor().faults.check(EditorAssetSubsystem::kName);
  return {};
}

bool EditorAssetSubsystem::delete_loaded_assets(const std::vector<Ref<Object>>& assets) const {
  editor().faults.check("EditorAssetSubsystem.delete_loaded_assets");
  bool ok = true;
  for (const auto& r : assets) {
    auto* a = dynamic_cast<Asset*>(r.get());
    // A non-asset entry or a refused package sets the result to false, but the loop goes on, so
    // the remaining assets are still deleted. The || stops package_name being read on a null
    // pointer.
    if (!a || editor().faults.is_failing("EditorAssetSubsystem.delete:" + a->package_name())) {
      ok = false;
      continue;
    }
    const std::string path = a->get_path_name();
    // Only "/Game/" paths have a package file. The error_code overload keeps a missing file from
    // throwing.
    if (path.rfind("/Game/", 0) == 0) {
      std::error_code ec;
      std::filesystem::remove(package_file_of(path), ec);
    }
    // The asset leaves the editor whether or not the file removal succeeded.
    editor().delete_asset(path);
  }
  return ok;
}

}  // namespace unreal
