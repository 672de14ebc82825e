#pragma once
// Instance sets from Blender: each set of one mesh object becomes one tagged instanced-mesh component
// of the matching static-mesh actor. The tags are the only record of the sets.
#include <map>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "editor_link/scene/scene_state.hpp"
#include "headless/components.hpp"
#include "headless/subobjects.hpp"
#include "headless/transform.hpp"

namespace corvane_editor {

// The component tag of a set is this prefix followed by the whole set key.
inline constexpr const char* INST_TAG = "TremselInst:";

using InstComps = std::map<std::string, unreal::Ref<unreal::InstancedStaticMeshComponent>>;

// Handler of "inst": {"id", "keys"?, "sets"?: {key: {"asset", "xf"?}}}. Applies every set in one undo
// step; answers "inst_missing" for sets whose mesh is not a static mesh. A key of `sets` counts as
// kept even when `keys` leaves it out.
void _h_inst(const corvane::Json& m);

// Set key -> component, for every instanced component of the actor and every tag it carries that
// starts with INST_TAG; the component visited last wins a key.
InstComps _inst_comps(const ActorRef& a);
// Adds the tagged, named component of `key` below the actor's root. Raises corvane::Error when the
// actor has no subobject data or the editor makes no instanced component.
unreal::Ref<unreal::InstancedStaticMeshComponent> _add_inst_comp(const ActorRef& a, const std::string& key);
// Deletes those of `comps` that are components of the placed actor.
void _drop_inst_comps(const ActorRef& a, const std::vector<unreal::Ref<unreal::ActorComponent>>& comps);
// One transform per complete row of 10 numbers (translation, quaternion x y z w, scale), as given.
// Raises corvane::Error for a value that is not a number.
std::vector<unreal::Transform> _inst_transforms(const corvane::Json& flat);
// The component name of a key: "BlenderInst_" + the key's name part made safe (40 characters).
std::string _inst_comp_name(const std::string& key);
unreal::SubobjectDataSubsystem _sds();

}  // namespace corvane_editor
