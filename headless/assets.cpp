/*
 * Registers the asset class hierarchy and implements StaticMesh's per-level counts, geometry
 * replacement and material slot access. The hierarchy runs Asset under Object and
 * MaterialInterface under Asset, and the mesh, skeleton and animation classes are defined by macro
 * with their editor properties. Only set_material marks the package dirty; reads leave it alone.
 */
#include "headless/assets.hpp"

namespace unreal {

// The function-local static builds the Class once on first use, and its parent pointer links it
// into the hierarchy.
const Class& Asset::static_class() {
  static const Class c("Asset", &Object::static_class());
  return c;
}
const Class& MaterialInterface::static_class() {
  static const Class c("MaterialInterface", &Asset::static_class());
  return c;
}
// Each k.def pairs an editor property name with a member.
UNREAL_DEFINE_CLASS(StaticMesh, k.def("static_materials", &StaticMesh::static_materials))
UNREAL_DEFINE_CLASS(SkeletalMesh, k.def("materials", &SkeletalMesh::materials); k.def("skeleton", &SkeletalMesh::skeleton))
UNREAL_DEFINE_CLASS(Skeleton, (void)0)
UNREAL_DEFINE_CLASS(AnimSequence, k.def("skeleton", &AnimSequence::skeleton))

long long StaticMesh::get_num_triangles(int lod) const {
  // An out-of-range level gives 0 rather than indexing past lods, so get_num_triangles(-1) and
  // get_num_triangles(1) on a one-level mesh both return 0.
  if (lod < 0 || lod >= get_num_lods()) return 0;
  return static_cast<long long>(lods[static_cast<std::size_t>(lod)].num_triangles());
}

long long StaticMesh::get_num_vertices(int lod) const {
  if (lod < 0 || lod >= get_num_lods()) return 0;
  return static_cast<long long>(lods[static_cast<std::size_t>(lod)].positions.size());
}

void StaticMesh::set_lod0(MeshLod lod) {
  Box b = lod.bounds();
  // Geometry with no valid box, such as an empty level, sets the bounds to a zero box at the
  // origin instead of keeping the previous bounds.
  bounds = b.is_valid() ? b : Box{{0, 0, 0}, {0, 0, 0}};
  // Not assign(1, lod): that copies the level, and a large one holds tens of megabytes.
  lods.clear();
  lods.push_back(std::move(lod));
}

bool StaticMesh::set_material(int index, const Ref<MaterialInterface>& material) {
  // An index outside the slots changes nothing and leaves the package clean.
  if (index < 0 || index >= static_cast<int>(static_materials.size())) return false;
  static_materials[static_cast<std::size_t>(index)].material_interface = material;
  mark_package_dirty();
  return true;
}

Ref<MaterialInterface> StaticMesh::get_material(int index) const {
  if (index < 0 || index >= static_cast<int>(static_materials.size())) return {};
  return static_materials[static_cast<std::size_t>(index)].material_interface;
}

}  // namespace unreal
