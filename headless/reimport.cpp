/*
 * Re-reads a static mesh's recorded source file and replaces the mesh's LOD 0 with the first mesh
 * read, then dirties its package and broadcasts the reimport event with its path name. Any other
 * object, an empty source path, another extension, a read error or no meshes returns false first.
 */
#include "headless/reimport.hpp"

#include <filesystem>

#include "headless/assets.hpp"
#include "headless/editor.hpp"
#include "headless/mesh_read.hpp"

namespace unreal {

bool ReimportManager::reimport(const Ref<Object>& obj) {
  auto sm = obj.cast<StaticMesh>();
  if (sm.expired() || sm->source_file.empty()) return false;
  std::string ext = std::filesystem::path(sm->source_file).extension().string();
  // Lower-cased so that ".FBX" or ".Gltf" passes the extension check below.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ReadFile read;
  try {
    if (ext != ".fbx" && ext != ".glb" && ext != ".gltf") return false;
    read = read_mesh_file(sm->source_file);
  } catch (const EditorError&) {
    return false;
  }
  if (read.meshes.empty()) return false;
  sm->set_lod0(read.meshes.front().lod);
  sm->mark_package_dirty();
  editor().events.on_asset_reimport.broadcast(sm->get_path_name());
  return true;
}

}  // namespace unreal
