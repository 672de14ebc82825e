/*
 * Gives worlds and actors the packages whose dirty flags stand for unsaved changes, and lists the
 * dirty ones. A world makes its package on first request. An actor of a world that is not
 * partitioned shares that package, while an actor of a partitioned world gets its own external
 * package. Dirty map packages are the world's package plus the dirty external ones.
 */
#include "headless/map_package.hpp"

#include "headless/assets.hpp"
#include "headless/components.hpp"
#include "headless/editor.hpp"
#include "headless/world.hpp"

namespace unreal {

Ref<Package> World::get_package() const {
  // Made once and then reused, so a dirty flag set on it stays for later calls.
  if (!package_object_) {
    package_object_ = std::make_shared<Package>();
    package_object_->set_name(package_);
  }
  return Ref<Package>(package_object_);
}

Ref<Package> Actor::get_package() const {
  check_call(*this, "get_package");
  // Once made, the external package is kept, even if the actor's world changes later.
  if (external_package) return Ref<Package>(external_package);
  if (!world_) return Ref<Package>();
  if (!world_->partitioned) return world_->get_package();
  const std::string& level = world_->package_name();
  external_package = std::make_shared<Package>();
  // Level "/Game/Maps/Main" and actor "Cube" give "/Game/__ExternalActors__/Maps/Main/Cube"; a
  // level outside "/Game" is appended whole.
  external_package->set_name("/Game/__ExternalActors__" + level.substr(level.rfind("/Game", 0) == 0 ? 5 : 0) + "/" +
                             get_name());
  return Ref<Package>(external_package);
}

std::vector<Ref<Package>> EditorLoadingAndSavingUtils::get_dirty_map_packages() {
  editor().faults.check("EditorLoadingAndSavingUtils.get_dirty_map_packages");
  std::vector<Ref<Package>> out;
  World* w = editor().editor_world();
  if (!w) return out;
  // The world's package comes first, then actors in world order, and only those whose external
  // package already exists.
  if (auto p = w->get_package(); p->is_dirty()) out.push_back(p);
  for (auto& a : w->get_actors())
    if (auto* actor = a.get(); actor && actor->external_package && actor->external_package->is_dirty())
      out.emplace_back(actor->external_package);
  return out;
}

UNREAL_DEFINE_CLASS(Package, (void)0)

std::vector<std::shared_ptr<Package>> EditorLoadingAndSavingUtils::get_dirty_content_packages() {
  editor().faults.check("EditorLoadingAndSavingUtils.get_dirty_content_packages");
  std::vector<std::shared_ptr<Package>> out;
  for (const auto& p : editor().asset_paths()) {
    auto* a = dynamic_cast<Asset*>(editor().find_asset(p).get());
    if (!a || !a->dirty) continue;
    // Each call makes a new package per dirty asset, named after the asset's package; it is a
    // separate object from anything the asset holds.
    out.push_back(std::make_shared<Package>());
    out.back()->set_name(a->package_name());
  }
  return out;
}

}  // namespace unreal
