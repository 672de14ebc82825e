#pragma once
// Reaching the level's actors: liveness, the linked actors in scope, look-up by link id, redraw.
#include <string>
#include <utility>
#include <vector>

#include "editor_link/scene/scene_state.hpp"

namespace corvane_editor {

// Link id -> actor, in the order the editor lists the level.
using ActorList = std::vector<std::pair<std::string, ActorRef>>;

bool _is_alive(const ActorRef& actor);
ActorList _list_actors();
// Whether the listing holds the actor: it has a kind and passes the sync scope.
bool _is_listed(const std::string& aid, const ActorRef& actor);
ActorRef _find_actor(const std::string& aid);
void _invalidate_viewports();

}  // namespace corvane_editor
