#pragma once
// Foliage: foliage types (assets that say what is painted), the foliage actors that hold painted
// instances per level or World Partition cell, and the instanced components that draw painted
// foliage and the landscape's generated grass.
#include <optional>
#include <vector>

#include "headless/actor.hpp"
#include "headless/assets.hpp"
#include "headless/components.hpp"

namespace unreal {

class FoliageType : public Asset {
  UNREAL_OBJECT(FoliageType, Asset)
};

// Foliage painted as instances of one static mesh.
class FoliageType_InstancedStaticMesh : public FoliageType {
  UNREAL_OBJECT(FoliageType_InstancedStaticMesh, FoliageType)
 public:
  Ref<StaticMesh> mesh;
};

// Foliage painted as whole actors (no mesh of its own).
class FoliageType_Actor : public FoliageType {
  UNREAL_OBJECT(FoliageType_Actor, FoliageType)
};

// What a foliage actor draws one foliage type's instances with.
class FoliageInstancedStaticMeshComponent : public HierarchicalInstancedStaticMeshComponent {
  UNREAL_OBJECT(FoliageInstancedStaticMeshComponent, HierarchicalInstancedStaticMeshComponent)
};

// What a landscape grows its grass with; the editor fills and empties it by itself. Its generated
// instances live only in its render data, never in `instances`.
class GrassInstancedStaticMeshComponent : public HierarchicalInstancedStaticMeshComponent {
  UNREAL_OBJECT(GrassInstancedStaticMeshComponent, HierarchicalInstancedStaticMeshComponent)
 public:
  // The render-side copy of the instances: world transforms, and an update that the render
  // thread has not applied yet.
  struct InstanceData {
    std::vector<Transform> instance_to_world;
    std::optional<std::vector<Transform>> pending_update;
    bool gpu_only = false;  // the data lives on the graphics card only and cannot be read back
    // Blocks until the pending update is applied.
    void wait_for_update_completion();
  };
  std::optional<InstanceData> instance_data;  // none until the component was first drawn
  bool not_ready = false;                     // still being built
  // The engine's object table entry of this component.
  int object_index = 0;
  int serial_number = 0;
  // What the component's instance-count query reports: the instances its render data holds.
  int reported_instance_count() const;
};

// The foliage actor that holds foliage at `location` of `world`'s level: in a partitioned level the
// one of the location's grid cell, else the level's one. Created when there is none and `create`
// is set; nothing otherwise.
Ref<InstancedFoliageActor> foliage_actor_at(World& world, const Vector& location, bool create);
// Edge length of the foliage actors' grid cells in a partitioned level.
inline constexpr double FOLIAGE_GRID_CM = 25600.0;

// The info of `type` in `ifa`, or nullptr. Its records are brought in step with its component.
InstancedFoliageActor::FoliageInfo* foliage_info(InstancedFoliageActor& ifa, const FoliageType* type);
// Adds `type` to the actor (with a component to draw it) or finds it there; nullptr for a type
// the actor cannot draw (no instanced mesh).
InstancedFoliageActor::FoliageInfo* add_foliage_type_info(InstancedFoliageActor& ifa, const Ref<FoliageType>& type);
// The id of `base` in the actor's instance base cache, added when new; INVALID_BASE_ID for none.
int add_instance_base_id(InstancedFoliageActor& ifa, const Ref<PrimitiveComponent>& base);

// The operations of a foliage info on its records; each keeps the component in step.
void foliage_add_instance(InstancedFoliageActor& ifa, InstancedFoliageActor::FoliageInfo& info,
                          const FoliageInstance& inst);
// Removes the instances at these indices; the others keep their order.
void foliage_remove_instances(InstancedFoliageActor::FoliageInfo& info, std::vector<int> indices);
void foliage_remove_from_base_hash(InstancedFoliageActor::FoliageInfo& info, int index);
void foliage_add_to_base_hash(InstancedFoliageActor::FoliageInfo& info, int index);
// The component's copy of the records, in its own space.
void foliage_refresh(const InstancedFoliageActor& ifa, InstancedFoliageActor::FoliageInfo& info);
// The world transform an instance is drawn with.
Transform foliage_instance_world(const FoliageInstance& inst);

}  // namespace unreal
