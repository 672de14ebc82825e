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
const Class& Material::static_class() {
  static const Class c = [] {
    Class k("Material", &MaterialInterface::static_class());
    k.make<Material>();
    return k;
  }();
  return c;
}
const Class& StaticMesh::static_class() {
  static const Class c = [] {
    Class k("StaticMesh", &Asset::static_class());
    k.make<StaticMesh>().def("static_materials", &StaticMesh::static_materials);
    return k;
  }();
  return c;
}
const Class& SkeletalMesh::static_class() {
  static const Class c = [] {
    Class k("SkeletalMesh", &Asset::static_class());
    k.make<SkeletalMesh>();
    return k;
  }();
  return c;
}

}  // namespace unreal
