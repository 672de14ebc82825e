#pragma once
// Camera records: lens and sensor for a cine camera, the field of view for any other camera.
#include "common/json.hpp"
#include "editor_link/scene/scene_state.hpp"

namespace corvane_editor {

corvane::Json _camera_props(const ActorRef& actor);
// Applies the keys present in `p`; raises before writing anything when a value is not usable.
void _apply_camera(const ActorRef& actor, const corvane::Json& p);

}  // namespace corvane_editor
