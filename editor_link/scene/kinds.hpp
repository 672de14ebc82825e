#pragma once
// Which actors are linked, and as what.
#include <string>

#include "editor_link/link/state.hpp"
#include "editor_link/scene/scene_state.hpp"
#include "headless/assets.hpp"

namespace corvane_editor {

ActorKind _kind_of(const ActorRef& actor);
// The kind cached per link id: computed once, reused until its entry is removed.
ActorKind _kind(const std::string& aid, const ActorRef& actor);

unreal::Ref<unreal::StaticMesh> _mesh_of(const ActorRef& actor);
unreal::Ref<unreal::SkeletalMesh> _skel_of(const ActorRef& actor);
std::string _folder_of(const ActorRef& actor);

}  // namespace corvane_editor
