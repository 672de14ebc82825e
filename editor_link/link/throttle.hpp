#pragma once

namespace corvane_editor {

// Keeps the editor at full speed in the background while Blender is linked, and gives the user's
// own setting back afterwards. Never fails.
void _set_throttle(bool connected);

}  // namespace corvane_editor
