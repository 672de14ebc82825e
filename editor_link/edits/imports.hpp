#pragma once
// The seam between spawning and the asset exchange: a spawn of a mesh file or a rig hands the file
// to the exchange's imports through these hooks (tests put stand-ins here). A mesh file goes to
// `_import_file` when no hook is set; until rig import is built, a rig spawn is answered
// "spawn_failed" with IMPORTS_MISSING and nothing is created.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "editor_link/scene/scene_state.hpp"
#include "headless/assets.hpp"

namespace corvane_editor {

inline constexpr const char* IMPORTS_MISSING = "importing rigs from Blender is not available in this editor build";

struct SpawnImports {
  // `_import_file(fn, name, asset=None, mat_src, slot_mats, coll)`: a new static mesh asset.
  std::function<unreal::Ref<unreal::StaticMesh>(const std::string& fn, const std::string& name,
                                                const corvane::Json& mat_src, const corvane::Json& slot_mats,
                                                const corvane::Json& coll)>
      import_file;
  // `_import_rig(fn, name)`: the skeletal mesh and the animation sequences that came with it.
  std::function<std::pair<unreal::Ref<unreal::SkeletalMesh>, std::vector<unreal::Ref<unreal::Object>>>(
      const std::string& fn, const std::string& name)>
      import_rig;
  // `_rig_anim(a, anims, want)`: plays the wanted animation on the rig actor; never raises.
  std::function<void(const ActorRef& a, const std::vector<unreal::Ref<unreal::Object>>& anims,
                     const corvane::Json& want)>
      rig_anim;
};

SpawnImports& spawn_imports();

// The imports through the hooks; the rig import raises corvane::Error(IMPORTS_MISSING) while its hook
// is unset.
unreal::Ref<unreal::StaticMesh> import_mesh_file(const std::string& fn, const std::string& name,
                                                 const corvane::Json& mat_src, const corvane::Json& slot_mats,
                                                 const corvane::Json& coll);
std::pair<unreal::Ref<unreal::SkeletalMesh>, std::vector<unreal::Ref<unreal::Object>>> import_rig_file(
    const std::string& fn, const std::string& name);
void play_rig_anim(const ActorRef& a, const std::vector<unreal::Ref<unreal::Object>>& anims,
                   const corvane::Json& want);

}  // namespace corvane_editor
