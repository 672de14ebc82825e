#pragma once
// Reading mesh files into plain geometry (headless importers): what a file holds, in the editor's
// units (centimetres, Z up). Both readers raise EditorError with the reader's own text for a file
// they cannot read.
#include <string>
#include <vector>

#include "headless/mesh_data.hpp"

namespace unreal {

struct ReadMesh {
  std::string name;
  MeshLod lod;                    // sections index into `materials` of the file
  std::vector<std::string> bones; // the joints that skin it; empty for a rigid mesh
};

// An animation clip of the file.
struct ReadAnim {
  std::string name;
  double length = 0.0;  // seconds
  int tracks = 0;       // animated nodes
};

struct ReadFile {
  std::vector<ReadMesh> meshes;
  std::vector<std::string> materials;  // material names, in the file's order
  std::vector<ReadAnim> animations;
};

// A .glb or .gltf file; glTF's metres, Y up become centimetres, Z up: (x, y, z) = (z, x, y) * 100.
ReadFile read_gltf_file(const std::string& path);
// An .fbx file; node transforms applied, scaled to centimetres by the file's unit, Y-up files
// turned Z-up.
ReadFile read_fbx_file(const std::string& path);

}  // namespace unreal
