#pragma once
#include <string>

namespace corvane_editor {

// The exchange folder's root (absolute, no trailing separator), with its "ue" and "blender"
// sub-folders made. The root is chosen on the first call and kept.
std::string cache_dir();
// Forget the chosen root, as a fresh load of the module does (tests).
void reset_cache_dir();

}  // namespace corvane_editor
