#pragma once
// Scatter source meshes: Blender hands over one source mesh of a scatter as a file, the editor
// imports it (or re-imports it over the asset of an earlier request) and names the asset.
#include "common/json.hpp"

namespace corvane_editor {

// Handler of "inst_src": {"file", "name"?, "asset"?, "mat_src"?, "coll"?, "req"?}. Always answered
// with one "inst_src_done" {"req", "asset"} or {"req", "error"}; never raises. The file must lie in
// the exchange folder and `asset`, when given, below the link's content folder.
void _h_inst_src(const corvane::Json& m);

}  // namespace corvane_editor
