#pragma once
// The seam between spawning and the asset exchange: a spawn of a mesh file or a rig hands the file
// to the exchange's imports through these hooks (tests put stand-ins here), opened once under the
// exchange-file rule. Unset hooks go to `_import_file`, `_import_rig` and `_rig_anim`.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "editor_link/assets/rig.hpp"
#include "editor_link/scene/scene_state.hpp"
#include "headless/assets.hpp"

namespace corvane_editor {

using AnimList = std::vector<unreal::Ref<unreal::AnimSequence>>;

struct SpawnImports {
  // `_import_file(fn, name, asset=None, mat_src, slot_mats, coll)`: a new static mesh asset.
  std::function<unreal::Ref<unreal::StaticMesh>(const ExchangeFile& file, const std::string& name,
                                                const corvane::Json& mat_src, const corvane::Json& slot_mats,
                                                const corvane::Json& coll)>
      import_file;
  // `_import_rig(fn, name)`: the skeletal mesh and the animation sequences that came with it.
  std::function<RigImport(const ExchangeFile& file, const std::string& name)> import_rig;
  // `_rig_anim(a, anims, want)`: plays the wanted animation on the rig actor.
  std::function<void(const ActorRef& a, const AnimList& anims, const corvane::Json& want)> rig_anim;
};

SpawnImports& spawn_imports();

// The imports through the hooks.
unreal::Ref<unreal::StaticMesh> import_mesh_file(const ExchangeFile& file, const std::string& name,
                                                 const corvane::Json& mat_src, const corvane::Json& slot_mats,
                                                 const corvane::Json& coll);
RigImport import_rig_file(const ExchangeFile& file, const std::string& name);
void play_rig_anim(const ActorRef& a, const AnimList& anims, const corvane::Json& want);

}  // namespace corvane_editor
