#pragma once
// A selection made in Blender: the same actors selected in the editor, optionally framed in the
// level viewport, optionally with the editor's window brought to the front.
#include <vector>

#include "common/json.hpp"
#include "editor_link/scene/scene_state.hpp"

namespace corvane_editor {

// Framing: the smallest radius of a selection (cm), the field of view used when none can be read
// and its bounds (degrees), and how much farther the camera stands than where the selection fills it.
inline constexpr double FRAME_MIN_RADIUS_CM = 50.0;
inline constexpr double FRAME_DEFAULT_FOV_DEG = 90.0;
inline constexpr double FRAME_MIN_FOV_DEG = 10.0;
inline constexpr double FRAME_MAX_FOV_DEG = 150.0;
inline constexpr double FRAME_MARGIN = 1.1;

// Handler of "select": {"ids": [aid], "frame"?, "focus"?}. No reply; `sel_last` becomes the ids.
void _h_select(const corvane::Json& m);
// Moves the level viewport camera, keeping its rotation, so that the actors' box fills the view;
// leaves it alone when no actor gives bounds.
void _frame_actors(const std::vector<ActorRef>& acts);

}  // namespace corvane_editor
