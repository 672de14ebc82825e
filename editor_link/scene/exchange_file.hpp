#pragma once
// Files that come from outside (Blender's exchange files, paths read out of such files): a path is
// taken only when it resolves, links followed, to a regular file inside the allowed folder and its
// size is within the caller's cap. Anything else is refused with a clear error before it is opened.
#include <cstdint>
#include <string>

namespace corvane_editor {

// Largest mesh file Blender may hand over for an import, bytes.
inline constexpr std::uintmax_t MAX_MESH_FILE_BYTES = std::uintmax_t(2) << 30;

// The resolved absolute path of `path` when it names a regular file inside `folder` (by default the
// exchange folder) of at most `max_bytes`; throws corvane::Error otherwise.
std::string _exchange_file(const std::string& path, std::uintmax_t max_bytes, const std::string& folder = "");

}  // namespace corvane_editor
