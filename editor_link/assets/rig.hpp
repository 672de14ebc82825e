#pragma once
// Rigs from Blender: a GLB file imported as a skeletal mesh with its skeleton and animation
// sequences below LINK_ROOT, put on a skeletal mesh actor, and one animation played in the editor.
#include <string>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "editor_link/scene/exchange_file.hpp"
#include "editor_link/scene/scene_state.hpp"
#include "headless/assets.hpp"

namespace corvane_editor {

using RigImport = std::pair<unreal::Ref<unreal::SkeletalMesh>, std::vector<unreal::Ref<unreal::AnimSequence>>>;

// Imports Blender's rig file `fn` (which must lie in the exchange folder) through the copy
// "import/<folder>.glb" and returns the skeletal mesh (the last one named like the rig folder, else
// the first found) and the animations, each once. The rig folder is that of `asset` when it is one
// of the link's, else a new one from `name`. Throws corvane::Error ("the rig import made no skeletal
// mesh (<file name>)", a refused file, editor errors); nothing is cleaned up then.
RigImport _import_rig(const std::string& fn, const std::string& name, const std::string& asset = "");
// The same for a rig file already opened under the exchange-file rule.
RigImport _import_rig(const ExchangeFile& source, const std::string& name, const std::string& asset = "");
// The animation name `want` asks for, empty for null; raises ("'<type>' object has no attribute
// 'lower'") for anything but a text or null.
std::string _rig_anim_name(const corvane::Json& want);
// Sets the rig actor's component to play, looping in the editor, the animation of `anims` that
// `want` names (by normalised name: ending with it, else containing it, else the first); nothing
// plays for an empty `want`. Failures of the playback settings are logged as a warning; a missing
// skeletal mesh component or a `want` that is no text raise.
void _rig_anim(const ActorRef& a, const std::vector<unreal::Ref<unreal::AnimSequence>>& anims,
               const corvane::Json& want);
// "rig": re-imports the rig of an actor and answers "rig_done" with the mesh or the error.
void _h_rig(const corvane::Json& m);

}  // namespace corvane_editor
