// The editor-state and foliage-instance functions of the library.
#include "CorvaneFoliageLibrary.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <utility>

#include "headless/actor.hpp"
#include "headless/blueprint.hpp"
#include "headless/editor.hpp"
#include "headless/packages.hpp"
#include "headless/traces.hpp"
#include "headless/world.hpp"

using unreal::FoliageInstance;
using unreal::InstancedFoliageActor;
using unreal::Ref;
using unreal::Transform;
using unreal::Vector;
using FoliageInfo = InstancedFoliageActor::FoliageInfo;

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

// How far above and below an instance the base trace reaches, in cm.
constexpr double BASE_TRACE_REACH_CM = 5000.0;
// The object types of the second base trace, made when the first one hits nothing.
constexpr unsigned BASE_TRACE_FALLBACK_TYPES = 8u;

// What an instance at `loc` stands on: of the hits of a vertical trace through it, the one on a
// component of an actor that is not a foliage actor whose impact is nearest in height.
Ref<unreal::PrimitiveComponent> base_trace(const unreal::World* world, const Vector& loc) {
  if (!world) return {};
  const Vector top(loc.x, loc.y, loc.z + BASE_TRACE_REACH_CM), bottom(loc.x, loc.y, loc.z - BASE_TRACE_REACH_CM);
  auto hits = unreal::line_trace_multi_by_object_type(*world, top, bottom, unreal::ALL_STATIC_OBJECTS);
  if (hits.empty()) hits = unreal::line_trace_multi_by_object_type(*world, top, bottom, BASE_TRACE_FALLBACK_TYPES);
  Ref<unreal::PrimitiveComponent> best;
  double best_d = std::numeric_limits<double>::infinity();
  for (const unreal::HitResult& h : hits) {
    const unreal::PrimitiveComponent* c = h.component.get();
    const unreal::Actor* owner = c ? c->get_owner() : nullptr;
    if (!owner || owner->is_a<InstancedFoliageActor>()) continue;
    const double d = std::abs(h.impact_point.z - loc.z);
    if (d < best_d) {
      best_d = d;
      best = h.component;
    }
  }
  return best;
}

// Attaches an instance to its base, through the actor's instance base cache.
void set_base(InstancedFoliageActor& ifa, FoliageInstance& inst, const Ref<unreal::PrimitiveComponent>& base) {
  inst.base_id = unreal::add_instance_base_id(ifa, base);
  inst.base_component = inst.base_id == InstancedFoliageActor::INVALID_BASE_ID ? Ref<unreal::PrimitiveComponent>() : base;
}

float single(double v) { return static_cast<float>(v); }

Vector draw_scale_of(const Transform& t) { return Vector(single(t.scale3d.x), single(t.scale3d.y), single(t.scale3d.z)); }

// The foliage actor that holds foliage at `loc`: in a partitioned level the one of its cell (made
// when missing); otherwise, and without a world, the edited actor itself.
InstancedFoliageActor* actor_for(InstancedFoliageActor& ifa, const Vector& loc) {
  unreal::World* world = ifa.get_world();
  if (!world || !world->partitioned) return &ifa;
  InstancedFoliageActor* target = unreal::foliage_actor_at(*world, loc, true).get();
  return target ? target : &ifa;
}

}  // namespace

bool UCorvaneFoliageLibrary::IsEditorBusy() {
  if (!unreal::has_editor()) return false;
  const unreal::Editor& ed = unreal::editor();
  return ed.busy.saving_package || ed.busy.slow_task || ed.transactions.is_applying() || ed.busy.collecting_garbage ||
         ed.busy.modal_window;
}

bool UCorvaneFoliageLibrary::IsPackageDirty(const Ref<unreal::Object>& Object) {
  const unreal::Object* o = Object.get();
  return o && unreal::is_package_dirty(*o);
}

void UCorvaneFoliageLibrary::SetPackageDirty(const Ref<unreal::Object>& Object, bool bDirty) {
  if (unreal::Object* o = Object.get()) unreal::set_package_dirty(*o, bDirty);
}

void UCorvaneFoliageLibrary::RerunConstructionScripts(const Ref<unreal::Actor>& Actor) {
  if (unreal::Actor* a = Actor.get()) unreal::rerun_construction_scripts(*a);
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

int UCorvaneFoliageLibrary::CountAttachedInstances(const Ref<InstancedFoliageActor>& FoliageActor,
                                                   const Ref<unreal::FoliageType>& FoliageType) {
  InstancedFoliageActor* ifa = FoliageActor.get();
  if (!ifa || FoliageType.expired()) return 0;
  const FoliageInfo* info = unreal::foliage_info(*ifa, FoliageType.get());
  if (!info) return 0;
  return static_cast<int>(std::count_if(info->instances.begin(), info->instances.end(), [](const FoliageInstance& i) {
    return i.base_id != InstancedFoliageActor::INVALID_BASE_ID;
  }));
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
  FoliageInfo* info = unreal::foliage_info(*ifa, type);
  if (!info || !info->initialized) return "the foliage actor has no instances of this foliage type";
  if (info->component.expired()) return "not a static mesh foliage type";
  if (!ExpectedSignature.empty() && !equal_ignoring_case(ExpectedSignature, GetInstancesSignature(info->component)))
    return "stale: this foliage changed in Unreal meanwhile";

  const unreal::World* world = ifa->get_world();
  const int n = static_cast<int>(info->instances.size());
  ifa->modify();
  info->component->modify();

  // Indices are component indices; the headless foliage keeps its records in component order, so
  // the mapping to record indices is the identity. Every index is taken once.
  std::set<int> taken;
  auto take = [&](int i) { return i >= 0 && i < n && taken.insert(i).second; };

  std::vector<std::pair<int, Transform>> in_place;
  std::vector<int> removals;
  std::vector<Transform> cross_adds;
  for (std::size_t i = 0; i < MoveIndices.size(); ++i) {
    const int index = MoveIndices[i];
    if (!take(index)) continue;
    if (actor_for(*ifa, MoveTransforms[i].translation) != ifa) {
      removals.push_back(index);
      cross_adds.push_back(MoveTransforms[i]);
    } else {
      in_place.emplace_back(index, MoveTransforms[i]);
    }
  }

  if (!in_place.empty()) {
    // Pre-move: the headless component keeps no spatial tree that moving instances could leave stale.
    for (const auto& [index, t] : in_place) {
      FoliageInstance& inst = info->instances[static_cast<std::size_t>(index)];
      inst.location = t.translation;
      inst.rotation = t.rotator();
      inst.draw_scale = draw_scale_of(t);
      if (info->attaches_to_bases) {
        const auto base = base_trace(world, inst.location);
        unreal::foliage_remove_from_base_hash(*info, index);
        set_base(*ifa, inst, base);
        unreal::foliage_add_to_base_hash(*info, index);
      }
    }
    // Post-move: the component draws the moved instances.
    unreal::foliage_refresh(*ifa, *info);
  }

  // Removals come after the moves: an index that was moved is taken and so not removed.
  std::vector<int> gone;
  for (int index : RemoveIndices)
    if (take(index)) gone.push_back(index);
  gone.insert(gone.end(), removals.begin(), removals.end());
  if (!gone.empty()) unreal::foliage_remove_instances(*info, gone);

  // Additions: the new instances, then the instances that moved to another cell's actor.
  std::vector<Transform> adds = AddTransforms;
  adds.insert(adds.end(), cross_adds.begin(), cross_adds.end());
  std::vector<std::pair<InstancedFoliageActor*, const unreal::FoliageType*>> touched;
  for (const Transform& t : adds) {
    InstancedFoliageActor* target = actor_for(*ifa, t.translation);
    target->modify();
    FoliageInfo* to = unreal::add_foliage_type_info(*target, FoliageType);
    if (!to || to->component.expired()) continue;  // that actor cannot take the type: dropped
    to->component->modify();
    FoliageInstance inst;
    inst.location = t.translation;
    inst.rotation = t.rotator();
    inst.draw_scale = draw_scale_of(t);
    set_base(*target, inst, base_trace(world, inst.location));
    unreal::foliage_add_instance(*target, *to, inst);
    if (std::find(touched.begin(), touched.end(), std::make_pair(target, type)) == touched.end())
      touched.emplace_back(target, type);
  }
  for (const auto& [actor, t] : touched)
    if (FoliageInfo* i = unreal::foliage_info(*actor, t)) unreal::foliage_refresh(*actor, *i);
  return {};
}
