#pragma once
// Which actors are linked, and as what.
#include <string>

#include "editor_link/link/state.hpp"
#include "editor_link/scene/scene_state.hpp"
#include "headless/assets.hpp"

namespace corvane_editor {

ActorKind _kind_of(const ActorRef& actor);
// The kind of the actor with link id `aid`. What its class decides is answered at once; what took
// reading the actor (skeletal meshes, groups) is cached per link id until its entry is removed.
ActorKind _kind(const std::string& aid, const ActorRef& actor);

unreal::Ref<unreal::StaticMesh> _mesh_of(const ActorRef& actor);
unreal::Ref<unreal::SkeletalMesh> _skel_of(const ActorRef& actor);
std::string _folder_of(const ActorRef& actor);

}  // namespace corvane_editor
