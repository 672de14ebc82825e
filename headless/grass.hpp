#pragma once
// Landscape grass: grass types with their varieties, the grass a landscape's material asks for
// through its Grass Output node, and the grass cache of each landscape part, whose components the
// landscape subsystem generates.
#include <optional>
#include <vector>

#include "headless/actor.hpp"
#include "headless/assets.hpp"
#include "headless/foliage.hpp"

namespace unreal {

class Material;
class World;

// One mesh that a grass type scatters.
struct GrassVariety {
  Ref<StaticMesh> grass_mesh;
  std::vector<Ref<MaterialInterface>> override_materials;
  double grass_density = 400.0;  // instances per 10 m x 10 m
  double scale_min = 1.0, scale_max = 1.0;
};

class LandscapeGrassType : public Asset {
  UNREAL_OBJECT(LandscapeGrassType, Asset)
 public:
  std::vector<GrassVariety> grass_varieties;  // editor property "grass_varieties"
};

// One entry of a landscape part's grass cache: the grass of one variety of one grass type on one
// sub-section of one landscape component.
struct GrassCacheEntry {
  Ref<GrassInstancedStaticMeshComponent> component;
  bool pending = false;                               // generation asked for, not started
  Ref<GrassInstancedStaticMeshComponent> previous;    // the component this one will replace
  Ref<LandscapeComponent> landscape_component;
  Ref<LandscapeGrassType> grass_type;
  int variety = 0;
  int subsection_x = 0, subsection_y = 0;
};

struct LandscapeGrassCache {
  std::vector<GrassCacheEntry> entries;
  bool maps_built = false;  // grass grows only where the grass maps were built
};

// The part's grass cache, made on first use.
LandscapeGrassCache& grass_cache_of(LandscapeProxy& proxy);

// The Grass Output node of a material (an instance's base material is searched), or nullptr.
MaterialExpression* grass_output_of(const Material& m);
const Material* base_material_of(const Ref<MaterialInterface>& m);
// The grass types the part's landscape material grows: entries of its Grass Output node with a
// grass type and a connected weight.
std::vector<Ref<LandscapeGrassType>> landscape_grass_types(const LandscapeProxy& proxy);

// Builds the part's grass maps from its material, so that grass can grow there.
void build_grass_maps(LandscapeProxy& proxy);

// The world's landscape subsystem: grows the grass of every landscape part whose grass maps are built.
class LandscapeSubsystem {
 public:
  // The subsystem of `world`, or nothing when it has none (a test can switch "LandscapeSubsystem" off).
  static std::optional<LandscapeSubsystem> of(World* world);
  // Generates grass around `cameras` (within GRASS_RANGE_CM of one), or everywhere when the list is
  // empty; `flush` first drops all grass there is. Without `force_sync` the new components stay
  // "still building" until finish_grass_builds.
  void regenerate_grass(bool flush, bool force_sync, const std::optional<std::vector<Vector>>& cameras) const;
  // Completes every generation that is still building.
  void finish_grass_builds() const;

 private:
  World* world_ = nullptr;
};

inline constexpr double GRASS_RANGE_CM = 20000.0;

}  // namespace unreal
