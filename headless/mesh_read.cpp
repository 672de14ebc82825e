#include "headless/mesh_read.hpp"

#include <cctype>
#include <cmath>
#include <filesystem>

#include "headless/object.hpp"

namespace unreal {

ReadFile read_mesh_file(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ReadFile read = ext == ".fbx" ? read_fbx_file(path) : read_gltf_file(path);
  // A position that is no finite number has no place in the world: bounds, collision and every
  // later export would carry it on. Both readers meet here, before any asset is built.
  for (const ReadMesh& rm : read.meshes)
    for (const Vector& p : rm.lod.positions)
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
        throw EditorError("cannot read " + std::filesystem::path(path).filename().string() + ": mesh " + rm.name +
                          " has a vertex position that is not a finite number");
  return read;
}

}  // namespace unreal
