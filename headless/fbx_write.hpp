#pragma once
// The editor's FBX writer: a scene as a binary FBX 7.5 file that Blender's importer and assimp's
// reader both open. One FBX model per scene node that holds meshes, its meshes merged into one
// geometry (polygons keep their material through a per-polygon material layer); every material
// of the scene is a slot of every model, in scene order, with the values and texture files it
// holds. The scene is taken in centimetres with Z up; the file says Z up and is in metres. The
// nodes' transforms are baked into the vertices. Skins and animations are not written.
#include <string>
#include <string_view>

struct aiScene;

namespace unreal {

// The "Creator" the writer puts in the header of every file it writes: a reader of the editor's own
// exports tells them by it.
inline constexpr std::string_view FBX_WRITER_CREATOR = "Corvane headless editor";

// Writes `scene` to `path`. The file is written beside `path` and renamed into place, so a reader
// never sees half a file. Raises EditorError for a scene that FBX cannot hold (an index past its
// mesh's vertices, arrays past FBX's 32-bit sizes) or a file that cannot be written.
void write_fbx(const aiScene& scene, const std::string& path);

}  // namespace unreal
