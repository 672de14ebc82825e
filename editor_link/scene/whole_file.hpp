#pragma once
// Files the link writes for Blender (mesh and material exports, terrain PNGs, grass files) come
// into place only whole: each is written under a temporary name beside its final one and renamed
// over it once complete. A write cut short (a kill, a crash, a full disk) then never leaves half a
// file under a name that Blender reads or that a later request hands out again.
#include <functional>
#include <string>

#include "editor_link/scene/folders.hpp"

namespace corvane_editor {

// The temporary name for `path` (or a bare file name): in the same folder (so the rename is atomic), with the same
// extension (exporters choose the format by it), and never a name the link hands out.
std::string temp_name_for(const std::string& path);
// Whether a file name is such a temporary name, or one an exporter writing to it used in turn
// ("x.part.glb", "x.part.fbx.part", "x.png.part").
bool is_temp_name(const std::string& filename);

// Whether the entry `name` of `folder` is a regular file (the entry itself, no link followed),
// complete as far as its format can tell: a GLB whose header's length equals the file's size, a
// PNG that ends with its IEND chunk, a binary FBX whose top-level records run to the empty record
// that closes them and that ends with its footer, a grass file (".bin") of whole 40-byte rows; any
// other file when it is not empty. False when there is no such file.
bool file_whole(const Folder& folder, const std::string& name);

// Writes the file `name` of the held `folder`: whatever stands under its temporary name is removed,
// `write` is run with the temporary name as a path that leads into `folder` (Folder::held) and
// creates that file new, and once `write` returned true and the file is whole it is renamed over
// `name`, all relative to the folder's handle; otherwise the temporary file is removed and `name`
// is left as it was. Returns whether `name` now holds the new file. An exception from `write`
// passes through after the temporary file is removed, an error's text showing the folder's path;
// a write that failed (unreal::WriteError) says so as a failed save does, naming `name` and the
// reason: "could not write <name>: <reason>".
bool write_whole(const Folder& folder, const std::string& name, const std::function<bool(const std::string& tmp)>& write);

}  // namespace corvane_editor
