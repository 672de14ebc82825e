#pragma once
// Actors duplicated in Blender: the editor copies the source whole, the copy is placed where
// Blender put its duplicate, as one undo step "Ostrel: duplicate %s"; answered like a spawn.
#include "common/json.hpp"

namespace corvane_editor {

// Handler of "dup": {"src", "tmp", "xf", "label"?, "folder"?, "tags"?}; with the source gone, the
// message is spawned from its own description.
void _h_dup(const corvane::Json& m);

}  // namespace corvane_editor
