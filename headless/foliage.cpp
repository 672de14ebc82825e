/*
 * Keeps each foliage actor's per-type records (instances in world terms, plus a hash from base id
 * to instance index) in step with the instanced component that draws them. Lookups go through
 * foliage_info, which first rebuilds the records from the component when their counts differ.
 * Adding an instance pushes a record, hashes its base, then rewrites the component's whole
 * instance list relative to the component. Removing erases records highest index first, rebuilds
 * the hash and drops the same indices from the component. foliage_actor_at finds or spawns the
 * actor of a grid cell in a partitioned world, or the single actor otherwise.
 */
#include "headless/foliage.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "headless/world.hpp"

namespace unreal {

namespace {
using FoliageInfo = InstancedFoliageActor::FoliageInfo;

// Records for instances a caller put into the component directly: unattached, as loaded.
void rebuild_records(FoliageInfo& info) {
  const InstancedStaticMeshComponent* c = info.component.get();
  // Only a count mismatch triggers a rebuild, so a component with as many instances as records
  // keeps its records even if its transforms differ.
  if (!c || info.instances.size() == c->instances.size()) return;
  info.instances.clear();
  // The hash is emptied and never refilled here, so rebuilt records belong to no base.
  info.base_hash.clear();
  const Transform cw = c->get_world_transform();
  for (const Transform& t : c->instances) {
    // Composes the component-relative instance with the component's world transform;
    // foliage_refresh undoes this with get_relative_transform.
    const Transform w = t * cw;
    FoliageInstance inst;
    inst.location = w.translation;
    inst.rotation = w.rotator();
    inst.draw_scale = {static_cast<float>(w.scale3d.x), static_cast<float>(w.scale3d.y),
                       static_cast<float>(w.scale3d.z)};
    info.instances.push_back(inst);
  }
}
}  // namespace

std::vector<Ref<FoliageType>> InstancedFoliageActor::get_used_foliage_types() const {
  check_call(*this, "get_used_foliage_types");
  std::vector<Ref<FoliageType>> out;
  for (auto& info : foliage_infos)
    if (!info.type.is_none()) out.push_back(info.type);
  return out;
}

Ref<FoliageInstancedStaticMeshComponent> InstancedFoliageActor::add_foliage_type(const Ref<FoliageType>& type) {
  // Named by the info count at creation, so the third type added gets the suffix _2.
  auto c = add_component<FoliageInstancedStaticMeshComponent>(
      "FoliageInstancedStaticMeshComponent_" + std::to_string(foliage_infos.size()), "RootComponent0");
  // Only instanced-mesh types give the component a mesh; any other type gets a component without
  // one.
  if (auto ism = type.cast<FoliageType_InstancedStaticMesh>(); !ism.expired()) c->static_mesh = ism->mesh;
  FoliageInfo info;
  info.type = type;
  info.component = Ref<InstancedStaticMeshComponent>(c);
  foliage_infos.push_back(std::move(info));
  return c;
}

void GrassInstancedStaticMeshComponent::InstanceData::wait_for_update_completion() {
  // With no pending update the current transforms stay as they are.
  if (pending_update) instance_to_world = std::move(*pending_update);
  pending_update.reset();
}

int GrassInstancedStaticMeshComponent::reported_instance_count() const {
  return instance_data ? static_cast<int>(instance_data->instance_to_world.size()) : 0;
}

Ref<InstancedFoliageActor> foliage_actor_at(World& world, const Vector& location, bool create) {
  // Floor sends negative coordinates to negative cells: x = -100 gives cell -1, x = 25600 gives
  // cell 1.
  const int cx = world.partitioned ? static_cast<int>(std::floor(location.x / FOLIAGE_GRID_CM)) : 0;
  const int cy = world.partitioned ? static_cast<int>(std::floor(location.y / FOLIAGE_GRID_CM)) : 0;
  for (const Ref<Actor>& a : world.get_actors()) {
    auto ifa = a.cast<InstancedFoliageActor>();
    if (ifa.expired() || ifa->is_actor_being_destroyed()) continue;
    // In an unpartitioned level the first live foliage actor is taken, whatever its cell fields
    // hold.
    if (!world.partitioned || (ifa->cell_x == cx && ifa->cell_y == cy)) return ifa;
  }
  if (!create) return {};
  const std::string name = world.partitioned ? "InstancedFoliageActor_" + std::to_string(cx) + "_" + std::to_string(cy)
                                             : "InstancedFoliageActor";
  auto ifa = world.spawn<InstancedFoliageActor>({}, name);
  ifa->cell_x = cx;
  ifa->cell_y = cy;
  return ifa;
}

FoliageInfo* foliage_info(InstancedFoliageActor& ifa, const FoliageType* type) {
  for (auto& info : ifa.foliage_infos)
    if (info.type.get() == type) {
      rebuild_records(info);
      return &info;
    }
  return nullptr;
}

FoliageInfo* add_foliage_type_info(InstancedFoliageActor& ifa, const Ref<FoliageType>& type) {
  if (type.expired()) return nullptr;
  if (FoliageInfo* info = foliage_info(ifa, type.get())) return info;
  // A type that is not an instanced static mesh is neither added nor returned.
  if (type.cast<FoliageType_InstancedStaticMesh>().expired()) return nullptr;
  ifa.add_foliage_type(type);
  // add_foliage_type pushes the new info last, so back() is the info just added.
  return &ifa.foliage_infos.back();
}

int add_instance_base_id(InstancedFoliageActor& ifa, const Ref<PrimitiveComponent>& base) {
  if (base.expired()) return InstancedFoliageActor::INVALID_BASE_ID;
  // Equal refs share one id; ids are cache positions, and this code never removes entries.
  for (std::size_t i = 0; i < ifa.instance_base_cache.size(); ++i)
    if (ifa.instance_base_cache[i] == base) return static_cast<int>(i);
  ifa.instance_base_cache.push_back(base);
  return static_cast<int>(ifa.instance_base_cache.size() - 1);
}

void foliage_remove_from_base_hash(FoliageInfo& info, int index) {
  // Drops every entry pointing at this instance index, whatever its base key.
  for (auto it = info.base_hash.begin(); it != info.base_hash.end();)
    it = it->second == index ? info.base_hash.erase(it) : std::next(it);
}

void foliage_add_to_base_hash(FoliageInfo& info, int index) {
  const int base = info.instances[static_cast<std::size_t>(index)].base_id;
  // Instances without a base are left out of the hash.
  if (base != InstancedFoliageActor::INVALID_BASE_ID) info.base_hash.emplace(base, index);
}

Transform foliage_instance_world(const FoliageInstance& inst) {
  return Transform(inst.location, inst.rotation, inst.draw_scale);
}

void foliage_refresh(const InstancedFoliageActor&, FoliageInfo& info) {
  InstancedStaticMeshComponent* c = info.component.get();
  if (!c) return;
  const Transform cw = c->get_world_transform();
  // The component's list is rebuilt whole on each call, so every single add costs time in
  // proportion to all instances.
  c->instances.clear();
  for (const FoliageInstance& inst : info.instances)
    c->instances.push_back(foliage_instance_world(inst).get_relative_transform(cw));
}

void foliage_add_instance(InstancedFoliageActor& ifa, FoliageInfo& info, const FoliageInstance& inst) {
  info.instances.push_back(inst);
  foliage_add_to_base_hash(info, static_cast<int>(info.instances.size() - 1));
  foliage_refresh(ifa, info);
}

void foliage_remove_instances(FoliageInfo& info, std::vector<int> indices) {
  // Descending order keeps a lower index valid after a higher one is erased; duplicates go, so {1,
  // 3, 1} becomes {3, 1}, and out-of-range indices are skipped.
  std::sort(indices.begin(), indices.end(), std::greater<>());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  for (int i : indices)
    if (i >= 0 && i < static_cast<int>(info.instances.size())) info.instances.erase(info.instances.begin() + i);
  // Erasing shifted the indices of later records, so the hash is rebuilt from scratch.
  info.base_hash.clear();
  for (int i = 0; i < static_cast<int>(info.instances.size()); ++i) foliage_add_to_base_hash(info, i);
  if (InstancedStaticMeshComponent* c = info.component.get()) {
    // The component drops the same instances, keeping the others in order.
    for (int i : indices)
      if (i >= 0 && i < c->get_instance_count()) c->instances.erase(c->instances.begin() + i);
  }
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
