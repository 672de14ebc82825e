#pragma once
// Live edits of material instance parameters from Blender.
#include "common/json.hpp"

namespace corvane_editor {

// "mat_params": writes the scalar and vector values of "params" that the instance at "path"
// exposes, lets the displacement values follow, refreshes the instance and redraws. Live only:
// nothing is saved and no undo step is recorded.
void _h_mat_params(const corvane::Json& m);

}  // namespace corvane_editor
