#pragma once
// Actors deleted or renamed in Blender, each message one undo step; the link forgets deleted
// actors and records the label and folder the editor really shows, so nothing is echoed back.
#include "common/json.hpp"

namespace corvane_editor {

// Handler of "delete": {"ids": [aid]}; "Ostrel: delete %d". Landscapes and foliage actors stay.
void _h_delete(const corvane::Json& m);
// Handler of "rename": {"id", "label"?, "folder"?}; "Ostrel: rename".
void _h_rename(const corvane::Json& m);

}  // namespace corvane_editor
