#pragma once
// Whole files the editor writes for other programs to read (PNG textures, FBX scenes): each comes
// into place only complete, and one already there with the same bytes is left alone.
#include <string>
#include <string_view>

namespace unreal {

// Writes `bytes` as the file at `path`: beside it first ("<path>.part"), then renamed over it, so
// a reader never sees half a file and one that has the old file open keeps reading the old bytes.
// Raises EditorError when the file cannot be written; the temporary file is then removed.
void write_file_whole(const std::string& path, std::string_view bytes);

// Whether the regular file at `path` holds exactly `bytes`; when it does, its times are set to now,
// as a write would have set them. False when there is none, it is a link or it cannot be read.
// Read a block at a time, never whole.
bool reuse_file(const std::string& path, std::string_view bytes);

}  // namespace unreal
