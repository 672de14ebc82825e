#include <algorithm>
#include <cmath>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "headless/mesh_read.hpp"
#include "headless/object.hpp"

namespace unreal {
namespace {

void add_node(const aiScene& scene, const aiNode& node, const aiMatrix4x4& parent, double unit, bool y_up, ReadFile& out,
              int depth) {
  if (depth > 256) throw EditorError("FBX node tree too deep");
  const aiMatrix4x4 world = parent * node.mTransformation;
  aiMatrix3x3 rot(world);
  // One object of the file is one mesh: its parts (one per material) become its sections.
  ReadMesh rm;
  rm.name = node.mName.C_Str();
  auto convert = [&](aiVector3D v, double scale) {
    const Vector p{v.x * scale, v.y * scale, v.z * scale};
    return y_up ? Vector{p.x, -p.z, p.y} : p;
  };
  for (unsigned k = 0; k < node.mNumMeshes; ++k) {
    if (node.mMeshes[k] >= scene.mNumMeshes) continue;
    const aiMesh& mesh = *scene.mMeshes[node.mMeshes[k]];
    if (rm.name.empty()) rm.name = mesh.mName.C_Str();
    const auto base = static_cast<std::uint32_t>(rm.lod.positions.size());
    for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
      rm.lod.positions.push_back(convert(world * mesh.mVertices[i], unit));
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
      if (mesh.mFaces[f].mNumIndices == 3)
        for (unsigned c = 0; c < 3; ++c)
          if (mesh.mFaces[f].mIndices[c] < mesh.mNumVertices) s.indices.push_back(base + mesh.mFaces[f].mIndices[c]);
    s.indices.resize(s.indices.size() / 3 * 3);
    rm.lod.sections.push_back(std::move(s));
  }
  if (rm.lod.normals.size() != rm.lod.positions.size()) rm.lod.normals.clear();
  if (rm.lod.uvs.size() != rm.lod.positions.size()) rm.lod.uvs.clear();
  if (!rm.lod.sections.empty()) out.meshes.push_back(std::move(rm));
  for (unsigned c = 0; c < node.mNumChildren; ++c)
    add_node(scene, *node.mChildren[c], world, unit, y_up, out, depth + 1);
}

}  // namespace

ReadFile read_fbx_file(const std::string& path) {
  Assimp::Importer imp;
  const aiScene* scene = imp.ReadFile(path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                                aiProcess_ValidateDataStructure);
  if (!scene || !scene->mRootNode || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE))
    throw EditorError("cannot read " + path + ": " + imp.GetErrorString());
  // The file's unit in centimetres, and its up axis (1: Y).
  double unit = 1;
  int up = 2;
  if (scene->mMetaData) {
    double f = 0;
    if (scene->mMetaData->Get("UnitScaleFactor", f) && f > 0) unit = f;
    float ff = 0;
    if (scene->mMetaData->Get("UnitScaleFactor", ff) && ff > 0) unit = ff;
    int axis = 0;
    if (scene->mMetaData->Get("UpAxis", axis)) up = axis;
  }
  ReadFile out;
  for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
    std::string name = scene->mMaterials[i]->GetName().C_Str();
    out.materials.push_back(name.empty() ? "Material" : name);
  }
  add_node(*scene, *scene->mRootNode, aiMatrix4x4(), unit, up == 1, out, 0);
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

}  // namespace unreal
