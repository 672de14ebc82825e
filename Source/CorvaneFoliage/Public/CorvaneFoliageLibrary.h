#pragma once
// The helper plugin's function library: editor operations the scripting API does not offer
// (guarded foliage edits, instance and grass signatures, grass export and regeneration, foliage
// snapping, landscape layer helpers, package dirty flags, construction-script reruns and the
// editor-busy test). Every function is static and stateless, reports failure as a value and never
// throws for empty arguments; none opens an undo transaction, and what they change is marked as
// modified so that the caller's transaction records it.
#include <string>
#include <vector>

#include "headless/foliage.hpp"
#include "headless/grass.hpp"
#include "headless/landscape.hpp"
#include "headless/materials.hpp"
#include "headless/transform.hpp"

// One grass variety of a landscape, as ExportLandscapeGrass wrote it.
struct FCorvaneGrassGroup {
  // The grass type and the index of the variety in its list (the mesh it scatters).
  unreal::Ref<unreal::LandscapeGrassType> GrassType;
  int Variety = 0;
  unreal::Ref<unreal::StaticMesh> Mesh;
  // The variety's material overrides: its grass draws with them.
  std::vector<unreal::Ref<unreal::MaterialInterface>> OverrideMaterials;
  int First = 0;      // index of the group's first row in the file
  int Count = 0;      // the group's rows in the file
  int Generated = 0;  // instances the engine generated, before the radius and the limit
  std::string Signature;  // "<Count>:<crc32 of the group's rows>"
};

class UCorvaneFoliageLibrary {
 public:
  // Bytes of one grass file row: location, rotation quaternion and scale as ten little-endian floats.
  static constexpr int GRASS_ROW_BYTES = 40;

  // Adds the target paint layer LayerName with LayerInfo, or updates it when the landscape has it.
  // False for no landscape or a LayerName of none; true after an addition, else the update's result.
  static bool AddLandscapeTargetLayer(const unreal::Ref<unreal::LandscapeProxy>& Landscape, const unreal::Name& LayerName,
                                      const unreal::Ref<unreal::LandscapeLayerInfoObject>& LayerInfo);
  // How many instances of the foliage type are attached to a base component; 0 for empty arguments
  // or a type the actor does not hold.
  static int CountAttachedInstances(const unreal::Ref<unreal::InstancedFoliageActor>& FoliageActor,
                                    const unreal::Ref<unreal::FoliageType>& FoliageType);
  // An unsaved layer info object for the paint layer, in the new package PackagePath; nothing for a
  // LayerName of none, an empty path or a package that cannot be created.
  static unreal::Ref<unreal::LandscapeLayerInfoObject> CreateLandscapeLayerInfo(const unreal::Name& LayerName,
                                                                                const std::string& PackagePath,
                                                                                bool bWeightBlended);
  // One removal, move and addition edit of one foliage type, refused when the instances changed
  // since ExpectedSignature was read. Empty on success, else the reason.
  static std::string EditFoliageInstances(const unreal::Ref<unreal::InstancedFoliageActor>& FoliageActor,
                                          const unreal::Ref<unreal::FoliageType>& FoliageType,
                                          const std::string& ExpectedSignature,
                                          const std::vector<int>& RemoveIndices,
                                          const std::vector<int>& MoveIndices,
                                          const std::vector<unreal::Transform>& MoveTransforms,
                                          const std::vector<unreal::Transform>& AddTransforms);
  // Writes the landscape's generated grass, relative to Frame, into File (no file when no row is
  // left) and returns one group per variety in file order; empty when the file cannot be written.
  static std::vector<FCorvaneGrassGroup> ExportLandscapeGrass(const unreal::Ref<unreal::LandscapeProxy>& Landscape,
                                                              const std::string& File, const unreal::Transform& Frame,
                                                              const unreal::Vector& Center, double Radius,
                                                              int MaxInstances);
  // The foliage type the actor draws with this component, or nothing.
  static unreal::Ref<unreal::FoliageType> GetComponentFoliageType(
      const unreal::Ref<unreal::InstancedFoliageActor>& FoliageActor,
      const unreal::Ref<unreal::PrimitiveComponent>& Component);
  // "DontSnap", "SnapUnderBrushOnly" or "SnapEverywhere".
  static std::string GetFoliageSnappingMode();
  // "<count>:<crc32 of the instances' 4x4 matrices>" for an instanced component; empty for none.
  static std::string GetInstancesSignature(const unreal::Ref<unreal::InstancedStaticMeshComponent>& Component);
  // "<components>:<still building>:<xor of the components' record CRCs>"; empty without grass.
  static std::string GetLandscapeGrassSignature(const unreal::Ref<unreal::LandscapeProxy>& Landscape);
  // True while the editor is inside work the link must never interleave with: a package save, a
  // slow task, an undo or redo being applied, garbage collection or a modal window.
  static bool IsEditorBusy();
  // Whether the package holding the object has unsaved changes; false for none.
  static bool IsPackageDirty(const unreal::Ref<unreal::Object>& Object);
  // Marks a world box for foliage snapping at the next collision rebuild on every collision
  // component of every loaded part; returns how many were marked.
  static int MarkFoliageSnapArea(const unreal::Ref<unreal::LandscapeProxy>& Landscape, const unreal::Vector& BoxMin,
                                 const unreal::Vector& BoxMax);
  // Builds the grass maps of every loaded part and generates grass around Cameras now (everywhere
  // for none); bFlush drops the grass there is first. Returns the grass cache entries afterwards.
  static int RegenerateLandscapeGrass(const unreal::Ref<unreal::LandscapeProxy>& Landscape,
                                      const std::vector<unreal::Vector>& Cameras, bool bFlush);
  // Reruns the actor's construction scripts; nothing for no actor.
  static void RerunConstructionScripts(const unreal::Ref<unreal::Actor>& Actor);
  // Makes GrassType grow where output 0 of Weight is above 0, through input InputName of the
  // material's Grass Output node (made when missing). False for no material or a name of none.
  static bool SetLandscapeGrassOutput(const unreal::Ref<unreal::Material>& Material, const unreal::Name& InputName,
                                      const unreal::Ref<unreal::LandscapeGrassType>& GrassType,
                                      const unreal::Ref<unreal::MaterialExpression>& Weight);
  // Sets or clears the unsaved-changes flag of the object's package.
  static void SetPackageDirty(const unreal::Ref<unreal::Object>& Object, bool bDirty);
  // Snaps the attached foliage in a world box onto the surface now; -1 in the "DontSnap" mode, else
  // the number of collision components visited.
  static int SnapFoliageToLandscape(const unreal::Ref<unreal::LandscapeProxy>& Landscape, const unreal::Vector& BoxMin,
                                    const unreal::Vector& BoxMax);
};

namespace corvane_foliage {
// Module start-up and shut-down: makes the library visible to the scripting API of the current
// editor as "CorvaneFoliageLibrary", and takes it away again.
void load_module();
void unload_module();
bool is_module_loaded();
}  // namespace corvane_foliage
