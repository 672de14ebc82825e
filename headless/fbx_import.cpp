#include <algorithm>
#include <cmath>
#include <filesystem>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "headless/mesh_read.hpp"
#include "headless/object.hpp"

namespace unreal {
namespace {

struct Axes {
  double unit = 1;    // the file's unit in centimetres
  bool y_up = false;  // the file's up axis is Y
};

// One object of the file is one mesh: its parts (one per material) become its sections.
ReadMesh read_node(const aiScene& scene, const aiNode& node, const aiMatrix4x4& world, Axes axes, std::size_t& vertices,
                   std::size_t& corners) {
  aiMatrix3x3 rot(world);
  ReadMesh rm;
  rm.name = node.mName.C_Str();
  auto convert = [&](aiVector3D v, double scale) {
    const Vector p{v.x * scale, v.y * scale, v.z * scale};
    return axes.y_up ? Vector{p.x, -p.z, p.y} : p;
  };
  for (unsigned k = 0; k < node.mNumMeshes; ++k) {
    if (node.mMeshes[k] >= scene.mNumMeshes || !scene.mMeshes[node.mMeshes[k]]) continue;
    const aiMesh& mesh = *scene.mMeshes[node.mMeshes[k]];
    if (rm.name.empty()) rm.name = mesh.mName.C_Str();
    if (mesh.mNumVertices > MAX_IMPORT_VERTICES - vertices ||
        std::size_t{mesh.mNumFaces} * 3 > MAX_IMPORT_INDICES - corners)
      throw EditorError("FBX file has more than " + std::to_string(MAX_IMPORT_VERTICES) + " vertices or " +
                        std::to_string(MAX_IMPORT_INDICES) + " triangle corners");
    vertices += mesh.mNumVertices;
    corners += std::size_t{mesh.mNumFaces} * 3;
    const auto base = static_cast<std::uint32_t>(rm.lod.positions.size());
    for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
      rm.lod.positions.push_back(convert(world * mesh.mVertices[i], axes.unit));
      if (mesh.mNormals) rm.lod.normals.push_back(convert(rot * mesh.mNormals[i], 1).normal());
      if (mesh.mTextureCoords[0]) rm.lod.uvs.push_back({mesh.mTextureCoords[0][i].x, mesh.mTextureCoords[0][i].y});
    }
    for (unsigned b = 0; b < mesh.mNumBones; ++b) {
      const std::string bone = mesh.mBones[b]->mName.C_Str();
      if (std::find(rm.bones.begin(), rm.bones.end(), bone) == rm.bones.end()) rm.bones.push_back(bone);
    }
    MeshSection s;
    s.material_index = static_cast<int>(mesh.mMaterialIndex);
    for (unsigned f = 0; f < mesh.mNumFaces; ++f)
      if (mesh.mFaces[f].mNumIndices == 3 && mesh.mFaces[f].mIndices)
        for (unsigned c = 0; c < 3; ++c)
          if (mesh.mFaces[f].mIndices[c] < mesh.mNumVertices) s.indices.push_back(base + mesh.mFaces[f].mIndices[c]);
    s.indices.resize(s.indices.size() / 3 * 3);
    rm.lod.sections.push_back(std::move(s));
  }
  if (rm.lod.normals.size() != rm.lod.positions.size()) rm.lod.normals.clear();
  if (rm.lod.uvs.size() != rm.lod.positions.size()) rm.lod.uvs.clear();
  return rm;
}

// Reads the meshes of the node tree, parents before children, on a stack of its own: a file's
// depth costs memory, never the call stack.
void add_nodes(const aiScene& scene, Axes axes, ReadFile& out) {
  std::vector<std::pair<const aiNode*, aiMatrix4x4>> todo{{scene.mRootNode, aiMatrix4x4()}};
  std::size_t vertices = 0, corners = 0;
  while (!todo.empty()) {
    const auto [node, parent] = todo.back();
    todo.pop_back();
    const aiMatrix4x4 world = parent * node->mTransformation;
    ReadMesh rm = read_node(scene, *node, world, axes, vertices, corners);
    if (!rm.lod.sections.empty()) out.meshes.push_back(std::move(rm));
    for (unsigned c = node->mNumChildren; c-- > 0;)
      if (node->mChildren[c]) todo.emplace_back(node->mChildren[c], world);
  }
}

ReadFile read_fbx(const std::string& path) {
  Assimp::Importer imp;
  const aiScene* scene = imp.ReadFile(path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                                aiProcess_ValidateDataStructure);
  if (!scene || !scene->mRootNode || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE))
    throw EditorError(*imp.GetErrorString() ? imp.GetErrorString() : "not an FBX file");
  // The file's unit in centimetres, and its up axis (1: Y).
  Axes axes;
  int up = 2;
  if (scene->mMetaData) {
    double f = 0;
    if (scene->mMetaData->Get("UnitScaleFactor", f) && f > 0 && std::isfinite(f)) axes.unit = f;
    float ff = 0;
    if (scene->mMetaData->Get("UnitScaleFactor", ff) && ff > 0 && std::isfinite(ff)) axes.unit = ff;
    int axis = 0;
    if (scene->mMetaData->Get("UpAxis", axis)) up = axis;
  }
  axes.y_up = up == 1;
  ReadFile out;
  for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
    std::string name = scene->mMaterials[i]->GetName().C_Str();
    out.materials.push_back(name.empty() ? "Material" : name);
  }
  add_nodes(*scene, axes, out);
  for (unsigned i = 0; i < scene->mNumAnimations; ++i) {
    const aiAnimation& an = *scene->mAnimations[i];
    ReadAnim ra;
    ra.name = an.mName.length ? an.mName.C_Str() : "Animation_" + std::to_string(i);
    // Files that do not say their rate run at the FBX default of 30 ticks per second.
    const double tps = an.mTicksPerSecond > 0 ? an.mTicksPerSecond : 30.0;
    ra.length = an.mDuration > 0 && std::isfinite(an.mDuration) ? an.mDuration / tps : 0.0;
    ra.tracks = static_cast<int>(an.mNumChannels);
    out.animations.push_back(std::move(ra));
  }
  return out;
}

}  // namespace

ReadFile read_fbx_file(const std::string& path) {
  // The import's one edge: whatever the file makes the reader or the library raise is the file's
  // fault and is reported as such, naming it.
  const std::string name = std::filesystem::path(path).filename().string();
  try {
    return read_fbx(path);
  } catch (const std::bad_alloc&) {
    throw EditorError("cannot read " + name + ": it needs more memory than there is");
  } catch (const std::exception& e) {
    throw EditorError("cannot read " + name + ": " + e.what());
  }
}

}  // namespace unreal
