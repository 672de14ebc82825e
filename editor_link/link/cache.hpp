#pragma once
#include <string>

namespace corvane_editor {

// The exchange folder's root (absolute, no trailing separator), with its "ue" and "blender"
// sub-folders made. The root is chosen on the first call and kept. A sub-folder that cannot be
// made raises corvane::Error naming its path.
std::string cache_dir();
// The same root, chosen the same way, without making anything: for naming it in the log.
std::string cache_dir_chosen();
// Forget the chosen root, as a fresh load of the module does (tests).
void reset_cache_dir();

}  // namespace corvane_editor
