#include "CorvaneFoliageLibrary.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>

#include "headless/actor.hpp"
#include "headless/editor.hpp"

using unreal::InstancedFoliageActor;
using unreal::Ref;
using unreal::Transform;

namespace {

// The instance's transform as the 4x4 matrix the engine stores, rows being the scaled axes and
// then the translation; hashed as 16 little-endian doubles.
void append_matrix(std::uint32_t& crc, const Transform& t) {
  const unreal::Vector ax = t.rotation.get_axis_x() * t.scale3d.x, ay = t.rotation.get_axis_y() * t.scale3d.y,
                       az = t.rotation.get_axis_z() * t.scale3d.z;
  const double m[16] = {ax.x, ax.y, ax.z, 0, ay.x, ay.y, ay.z, 0, az.x, az.y, az.z, 0,
                        t.translation.x, t.translation.y, t.translation.z, 1};
  unsigned char bytes[sizeof m];
  for (int i = 0; i < 16; ++i) {
    std::uint64_t bits;
    static_assert(sizeof bits == sizeof(double));
    std::memcpy(&bits, &m[i], sizeof bits);
    for (int b = 0; b < 8; ++b) bytes[i * 8 + b] = static_cast<unsigned char>(bits >> (8 * b));
  }
  crc = static_cast<std::uint32_t>(::crc32(crc, bytes, sizeof bytes));
}

bool equal_ignoring_case(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

InstancedFoliageActor::FoliageInfo* find_info(InstancedFoliageActor& ifa, const unreal::FoliageType* type) {
  for (auto& info : ifa.foliage_infos)
    if (info.type.get() == type) return &info;
  return nullptr;
}

// A world transform as a foliage instance keeps it: rotation through a rotator and the draw scale
// in single precision; then expressed in the drawing component's space.
Transform instance_transform(const Transform& world, const unreal::InstancedStaticMeshComponent& c) {
  const Transform t(world.translation, world.rotator(),
                    {static_cast<float>(world.scale3d.x), static_cast<float>(world.scale3d.y),
                     static_cast<float>(world.scale3d.z)});
  return t.get_relative_transform(c.get_world_transform());
}

}  // namespace

bool UCorvaneFoliageLibrary::IsEditorBusy() {
  if (!unreal::has_editor()) return false;
  const unreal::Editor& ed = unreal::editor();
  return ed.busy.saving_package || ed.busy.slow_task || ed.transactions.is_applying() || ed.busy.collecting_garbage ||
         ed.busy.modal_window;
}

std::string UCorvaneFoliageLibrary::GetInstancesSignature(const Ref<unreal::InstancedStaticMeshComponent>& Component) {
  const auto* c = Component.get();
  if (!c) return {};
  std::uint32_t crc = 0;
  for (const Transform& t : c->instances) append_matrix(crc, t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%08x", c->get_instance_count(), static_cast<unsigned>(crc));
  return buf;
}

Ref<unreal::FoliageType> UCorvaneFoliageLibrary::GetComponentFoliageType(
    const Ref<InstancedFoliageActor>& FoliageActor, const Ref<unreal::PrimitiveComponent>& Component) {
  auto* ifa = FoliageActor.get();
  const auto* comp = Component.get();
  if (!ifa || !comp) return {};
  for (const auto& info : ifa->foliage_infos)
    if (info.initialized && info.component.get() == comp) return info.type;
  return {};
}

std::string UCorvaneFoliageLibrary::EditFoliageInstances(const Ref<InstancedFoliageActor>& FoliageActor,
                                                         const Ref<unreal::FoliageType>& FoliageType,
                                                         const std::string& ExpectedSignature,
                                                         const std::vector<int>& RemoveIndices,
                                                         const std::vector<int>& MoveIndices,
                                                         const std::vector<Transform>& MoveTransforms,
                                                         const std::vector<Transform>& AddTransforms) {
  InstancedFoliageActor* ifa = FoliageActor.get();
  const unreal::FoliageType* type = FoliageType.get();
  if (!ifa || !type) return "no foliage actor or foliage type";
  if (MoveIndices.size() != MoveTransforms.size()) return "MoveIndices and MoveTransforms differ in length";
  InstancedFoliageActor::FoliageInfo* info = find_info(*ifa, type);
  if (!info || !info->initialized) return "the foliage actor has no instances of this foliage type";
  unreal::InstancedStaticMeshComponent* comp = info->component.get();
  if (!comp) return "not a static mesh foliage type";
  if (!ExpectedSignature.empty() && !equal_ignoring_case(ExpectedSignature, GetInstancesSignature(info->component)))
    return "stale: this foliage changed in Unreal meanwhile";

  // The headless levels have no World Partition cells: every location belongs to this actor's
  // level, whose foliage actor is the edited one, so no move crosses to another actor.
  const int n = comp->get_instance_count();
  ifa->modify();
  comp->modify();

  std::set<int> taken;
  auto take = [&](int i) { return i >= 0 && i < n && taken.insert(i).second; };

  for (std::size_t i = 0; i < MoveIndices.size(); ++i) {
    const int index = MoveIndices[i];
    if (!take(index)) continue;
    comp->instances[static_cast<std::size_t>(index)] = instance_transform(MoveTransforms[i], *comp);
  }

  std::vector<int> removals;
  for (int index : RemoveIndices)
    if (take(index)) removals.push_back(index);
  // Remove from the back so that the remaining instances keep their order.
  std::sort(removals.begin(), removals.end(), std::greater<>());
  for (int index : removals) comp->instances.erase(comp->instances.begin() + index);

  for (const Transform& t : AddTransforms) comp->instances.push_back(instance_transform(t, *comp));
  return {};
}
