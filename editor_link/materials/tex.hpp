#pragma once
// Texture reimport from Blender and the material-known query.
#include "common/json.hpp"

namespace corvane_editor {

// "tex": re-imports Blender's image file into the link's texture at "path", keeping its sampling
// settings, and forgets the file digest so the next material build imports again. Always answers
// "tex_done" once "path" is read; a failure is raised after the answer. Only textures below
// LINK_ROOT + "/" are re-imported: any other texture is refused with an error.
void _h_tex(const corvane::Json& m);

// "mat_known": answers with the identifiers of the [identifier, material path] items whose asset
// exists, in order.
void _h_mat_known(const corvane::Json& m);

}  // namespace corvane_editor
