#pragma once
// Files that come from outside (Blender, the release server) are read only from inside the
// exchange folder: a path must resolve, links followed, to a regular file in that folder, no
// larger than the caller's cap. Anything else is refused with corvane::Error before it is opened.
#include <cstdint>
#include <filesystem>
#include <string>

namespace corvane_editor {

// The largest mesh or rig file that Blender may hand over for an import.
inline constexpr std::uintmax_t MAX_IMPORT_FILE_BYTES = std::uintmax_t{2} << 30;

// The resolved path of `path` inside the folder `root` (default: the exchange folder).
std::filesystem::path exchange_file(const std::string& path, std::uintmax_t max_bytes,
                                    const std::filesystem::path& root = {});

}  // namespace corvane_editor
