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
UNREAL_DEFINE_CLASS(FoliageType_InstancedStaticMesh, k.def("mesh", &FoliageType_InstancedStaticMesh::mesh))
UNREAL_DEFINE_CLASS(FoliageType_Actor)
UNREAL_DEFINE_CLASS(FoliageInstancedStaticMeshComponent)
UNREAL_DEFINE_CLASS(GrassInstancedStaticMeshComponent)

}  // namespace unreal
