#pragma once
// Tags and light, camera and text settings edited in Blender, each applied as one undo step.
#include "common/json.hpp"

namespace corvane_editor {

// Handler of "tags": {"id", "tags": [names]}; the whole list, empty names dropped. No reply.
void _h_tags(const corvane::Json& m);
// Handler of "props": {"id", "light"?, "cam"?, "text"?}; answered with the settings the actor then
// holds: {"t": "props", "id", "light", "cam", "text", "echo": true}.
void _h_props(const corvane::Json& m);

}  // namespace corvane_editor
