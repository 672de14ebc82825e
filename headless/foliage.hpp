#pragma once
// Foliage: foliage types (assets that say what is painted) and the instanced components that draw
// painted foliage and the landscape's generated grass.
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

// What a landscape grows its grass with; the editor fills and empties it by itself.
class GrassInstancedStaticMeshComponent : public HierarchicalInstancedStaticMeshComponent {
  UNREAL_OBJECT(GrassInstancedStaticMeshComponent, HierarchicalInstancedStaticMeshComponent)
};

}  // namespace unreal
