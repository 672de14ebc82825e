#include "headless/assets.hpp"

namespace unreal {

const Class& Asset::static_class() {
  static const Class c("Asset", &Object::static_class());
  return c;
}
const Class& MaterialInterface::static_class() {
  static const Class c("MaterialInterface", &Asset::static_class());
  return c;
}
UNREAL_DEFINE_CLASS(StaticMesh, k.def("static_materials", &StaticMesh::static_materials))
UNREAL_DEFINE_CLASS(SkeletalMesh)

}  // namespace unreal
