#pragma once
// The helper plugin's function library: editor operations the scripting API does not offer
// (guarded foliage edits, instance signatures, the editor-busy test). Every function is static and
// stateless, reports failure as a value and never throws for empty arguments.
#include <string>
#include <vector>

#include "headless/foliage.hpp"
#include "headless/transform.hpp"

class UCorvaneFoliageLibrary {
 public:
  // --- editor state ---------------------------------------------------------------------------
  // True while the editor is inside work the link must never interleave with: a package save, a
  // slow task, an undo or redo being applied, garbage collection or a modal window.
  static bool IsEditorBusy();

  // --- foliage --------------------------------------------------------------------------------
  // "<count>:<crc32 of the instances' 4x4 matrices>" for an instanced component; empty for none.
  static std::string GetInstancesSignature(const unreal::Ref<unreal::InstancedStaticMeshComponent>& Component);
  // The foliage type the actor draws with this component, or nothing.
  static unreal::Ref<unreal::FoliageType> GetComponentFoliageType(
      const unreal::Ref<unreal::InstancedFoliageActor>& FoliageActor,
      const unreal::Ref<unreal::PrimitiveComponent>& Component);
  // One removal, move and addition edit of one foliage type, refused when the instances changed
  // since ExpectedSignature was read. Empty on success, else the reason. Opens no transaction: the
  // caller's transaction records the change.
  static std::string EditFoliageInstances(const unreal::Ref<unreal::InstancedFoliageActor>& FoliageActor,
                                          const unreal::Ref<unreal::FoliageType>& FoliageType,
                                          const std::string& ExpectedSignature,
                                          const std::vector<int>& RemoveIndices,
                                          const std::vector<int>& MoveIndices,
                                          const std::vector<unreal::Transform>& MoveTransforms,
                                          const std::vector<unreal::Transform>& AddTransforms);
};

namespace corvane_foliage {
// Module start-up and shut-down: makes the library visible to the scripting API of the current
// editor as "CorvaneFoliageLibrary", and takes it away again.
void load_module();
void unload_module();
bool is_module_loaded();
}  // namespace corvane_foliage
