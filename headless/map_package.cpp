#include "headless/map_package.hpp"

#include "headless/editor.hpp"
#include "headless/world.hpp"

namespace unreal {

Ref<Package> World::get_package() const {
  if (!package_object_) {
    package_object_ = std::make_shared<Package>();
    package_object_->set_name(package_);
  }
  return Ref<Package>(package_object_);
}

Ref<Package> Actor::get_package() const {
  if (external_package) return Ref<Package>(external_package);
  return world_ ? world_->get_package() : Ref<Package>();
}

std::vector<Ref<Package>> EditorLoadingAndSavingUtils::get_dirty_map_packages() {
  editor().faults.check("EditorLoadingAndSavingUtils.get_dirty_map_packages");
  std::vector<Ref<Package>> out;
  World* w = editor().editor_world();
  if (!w) return out;
  if (auto p = w->get_package(); p->is_dirty()) out.push_back(p);
  for (auto& a : w->get_actors())
    if (auto* actor = a.get(); actor && actor->external_package && actor->external_package->is_dirty())
      out.emplace_back(actor->external_package);
  return out;
}

UNREAL_DEFINE_CLASS(Package, (void)0)

}  // namespace unreal
