#pragma once
// The per-actor diff: how a change made in the editor becomes the messages that tell Blender.
#include <string>

#include "editor_link/scene/scene_state.hpp"

namespace corvane_editor {

// Compares the actor with the record Blender holds for `aid` and tells Blender what differs: a
// new linkable actor is remembered and announced with "add" (its meshes in "assets" first); for a
// known one at most one "assets", then at most one of "set_mesh", "props" or "group", then "mats",
// "rename" and "tags", with a moved transform queued in `xf_out` for the frame's "xf". `props`:
// whether light, camera and text records are read this time. Errors pass through, and then the
// stored record is left as it was, so the next diff finds the same changes.
void _diff_actor(const std::string& aid, const ActorRef& a, bool props = true);

}  // namespace corvane_editor
