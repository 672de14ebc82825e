#pragma once
// Blender's link options: the export format and textures ("opts"), selection sync ("sel_mode").
#include "common/json.hpp"

namespace corvane_editor {

// {"ue_format": "GLB"|"FBX", "ue_textures": bool}, both optional; switching textures off drops the
// queued exports with baked materials. No reply.
void _h_opts(const corvane::Json& m);
// {"on": bool}: selection sync on or off; the next fast scan sends the selection afresh. No reply.
void _h_sel_mode(const corvane::Json& m);

}  // namespace corvane_editor
