#pragma once
// Handing the foreground between the editor and Blender, and the "Show in Blender" command.
#include "common/json.hpp"

namespace corvane_editor {

// The largest visible, unowned top-level window of the process `pid`; 0 when it has none or any
// desktop call fails.
long long _win_of(const corvane::Json& pid);
// Brings the editor's own main window to the front, restoring it when minimised. Never raises.
void _to_front();
// Lets the process `pid` take the foreground; nothing for a false pid. Never raises.
void _allow_front(const corvane::Json& pid);

// Sends the linked actors selected in the level to Blender ("show") and flushes at once; false
// after a warning when Blender is not linked, too old, or none of the selection is linked.
bool show_in_blender();

}  // namespace corvane_editor
