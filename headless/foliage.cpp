#include "headless/foliage.hpp"

namespace unreal {

std::vector<Ref<FoliageType>> InstancedFoliageActor::get_used_foliage_types() const {
  check_call(*this, "get_used_foliage_types");
  std::vector<Ref<FoliageType>> out;
  for (auto& info : foliage_infos)
    if (!info.type.is_none()) out.push_back(info.type);
  return out;
}

Ref<FoliageInstancedStaticMeshComponent> InstancedFoliageActor::add_foliage_type(const Ref<FoliageType>& type) {
  auto c = add_component<FoliageInstancedStaticMeshComponent>(
      "FoliageInstancedStaticMeshComponent_" + std::to_string(foliage_infos.size()), "RootComponent0");
  if (auto ism = type.cast<FoliageType_InstancedStaticMesh>(); !ism.expired()) c->static_mesh = ism->mesh;
  foliage_infos.push_back({type, Ref<InstancedStaticMeshComponent>(c), true});
  return c;
}

const Class& FoliageType::static_class() {
  static const Class c("FoliageType", &Asset::static_class());
  return c;
}
const Class& FoliageType_InstancedStaticMesh::static_class() {
  static const Class c = [] {
    Class k("FoliageType_InstancedStaticMesh", &FoliageType::static_class());
    k.make<FoliageType_InstancedStaticMesh>().def("mesh", &FoliageType_InstancedStaticMesh::mesh);
    return k;
  }();
  return c;
}
const Class& FoliageType_Actor::static_class() {
  static const Class c = [] {
    Class k("FoliageType_Actor", &FoliageType::static_class());
    k.make<FoliageType_Actor>();
    return k;
  }();
  return c;
}
const Class& FoliageInstancedStaticMeshComponent::static_class() {
  static const Class c = [] {
    Class k("FoliageInstancedStaticMeshComponent", &HierarchicalInstancedStaticMeshComponent::static_class());
    k.make<FoliageInstancedStaticMeshComponent>();
    return k;
  }();
  return c;
}
const Class& GrassInstancedStaticMeshComponent::static_class() {
  static const Class c = [] {
    Class k("GrassInstancedStaticMeshComponent", &HierarchicalInstancedStaticMeshComponent::static_class());
    k.make<GrassInstancedStaticMeshComponent>();
    return k;
  }();
  return c;
}

}  // namespace unreal
