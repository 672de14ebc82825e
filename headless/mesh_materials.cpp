// The materials mesh components render with, and per-actor slot overrides.
#include "headless/components.hpp"

#include <algorithm>

namespace unreal {

std::vector<Ref<MaterialInterface>> StaticMeshComponent::get_materials() const {
  std::vector<Ref<MaterialInterface>> out;
  StaticMesh* sm = static_mesh.get();
  const std::size_t n = sm ? sm->static_materials.size() : 0;
  for (std::size_t i = 0; i < n; ++i) {
    // An override wins only where the list reaches slot i and holds a material; otherwise the
    // asset's own slot material is returned.
    const bool overridden = i < override_materials.size() && override_materials[i].get() != nullptr;
    out.push_back(overridden ? override_materials[i] : sm->static_materials[i].material_interface);
  }
  return out;
}

void StaticMeshComponent::set_material(int index, const Ref<MaterialInterface>& material) {
  check_call(*this, "set_material");
  // The engine keeps at least one material slot for a mesh without any.
  StaticMesh* sm = static_mesh.get();
  // No mesh or an empty slot list still allows index 0; with 3 slots, indices 0 to 2 are kept and
  // others are silently ignored.
  const int slots = sm ? std::max<int>(1, static_cast<int>(sm->static_materials.size())) : 1;
  if (index < 0 || index >= slots) return;
  // Grows with default entries, so setting slot 2 alone leaves slots 0 and 1 unoverridden.
  if (override_materials.size() <= static_cast<std::size_t>(index)) override_materials.resize(static_cast<std::size_t>(index) + 1);
  override_materials[static_cast<std::size_t>(index)] = material;
}

std::vector<Ref<MaterialInterface>> SkeletalMeshComponent::get_materials() const {
  std::vector<Ref<MaterialInterface>> out;
  // No skeletal mesh gives an empty list; unlike static meshes, no per-component overrides are
  // consulted.
  if (SkeletalMesh* skm = skeletal_mesh_asset.get())
    for (const SkeletalMaterial& m : skm->materials) out.push_back(m.material_interface);
  return out;
}

}  // namespace unreal
