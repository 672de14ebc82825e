#include "headless/fbx_export.hpp"

#include <algorithm>
#include <fstream>
#include <limits>

#include <assimp/scene.h>

#include "headless/assets.hpp"
#include "headless/editor.hpp"
#include "headless/fbx_write.hpp"
#include "headless/texture_export.hpp"

namespace unreal {

UNREAL_DEFINE_CLASS(FbxExportOption, k.def("collision", &FbxExportOption::collision)
                                         .def("level_of_detail", &FbxExportOption::level_of_detail))
UNREAL_DEFINE_CLASS(AssetExportTask, k.def("object", &AssetExportTask::object)
                                         .def("filename", &AssetExportTask::filename)
                                         .def("automated", &AssetExportTask::automated)
                                         .def("prompt", &AssetExportTask::prompt)
                                         .def("replace_identical", &AssetExportTask::replace_identical)
                                         .def("options", &AssetExportTask::options))

namespace {

// One assimp mesh per section of LOD 0, under one node named after the asset. Each mesh holds only
// the vertices its triangles use, so a mesh of many sections is not written many times over.
std::unique_ptr<aiScene> scene_of(const StaticMesh& sm) {
  auto scene = std::make_unique<aiScene>();
  scene->mRootNode = new aiNode("RootNode");
  const std::size_t nmat = std::max<std::size_t>(1, sm.static_materials.size());
  scene->mNumMaterials = static_cast<unsigned>(nmat);
  scene->mMaterials = new aiMaterial*[nmat];
  for (std::size_t i = 0; i < nmat; ++i) {
    auto* mat = new aiMaterial();
    std::string name = "Material";
    if (i < sm.static_materials.size()) {
      const auto& slot = sm.static_materials[i];
      name = slot.material_interface.expired() ? slot.material_slot_name.to_string() : slot.material_interface->get_name();
    }
    aiString n(name);
    mat->AddProperty(&n, AI_MATKEY_NAME);
    scene->mMaterials[i] = mat;
  }
  const MeshLod& lod = sm.lods.front();
  const std::size_t nv = lod.positions.size();
  const std::size_t nmesh = lod.sections.size();
  scene->mNumMeshes = static_cast<unsigned>(nmesh);
  scene->mMeshes = new aiMesh*[nmesh]();
  auto* node = new aiNode(sm.get_name());
  node->mParent = scene->mRootNode;
  scene->mRootNode->mNumChildren = 1;
  scene->mRootNode->mChildren = new aiNode*[1]{node};
  node->mNumMeshes = static_cast<unsigned>(nmesh);
  node->mMeshes = new unsigned[nmesh];
  constexpr std::uint32_t UNUSED = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> remap(nv);
  std::vector<std::uint32_t> used;
  for (std::size_t k = 0; k < nmesh; ++k) {
    const MeshSection& s = lod.sections[k];
    auto* mesh = new aiMesh();
    scene->mMeshes[k] = mesh;
    node->mMeshes[k] = static_cast<unsigned>(k);
    mesh->mName = aiString(sm.get_name() + "_" + std::to_string(k));
    mesh->mMaterialIndex = static_cast<unsigned>(std::min<std::size_t>(static_cast<std::size_t>(std::max(0, s.material_index)), nmat - 1));
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    std::fill(remap.begin(), remap.end(), UNUSED);
    used.clear();
    const std::size_t nf = s.indices.size() / 3;
    mesh->mNumFaces = static_cast<unsigned>(nf);
    mesh->mFaces = new aiFace[nf];
    for (std::size_t f = 0; f < nf; ++f) {
      mesh->mFaces[f].mNumIndices = 3;
      mesh->mFaces[f].mIndices = new unsigned[3];
      for (std::size_t c = 0; c < 3; ++c) {
        const std::uint32_t i = s.indices[3 * f + c];
        if (i >= nv) throw EditorError(sm.get_name() + ": a triangle names a vertex past the mesh's vertices");
        if (remap[i] == UNUSED) {
          remap[i] = static_cast<std::uint32_t>(used.size());
          used.push_back(i);
        }
        mesh->mFaces[f].mIndices[c] = remap[i];
      }
    }
    const std::size_t n = used.size();
    mesh->mNumVertices = static_cast<unsigned>(n);
    mesh->mVertices = new aiVector3D[n];
    for (std::size_t i = 0; i < n; ++i) {
      const auto& p = lod.positions[used[i]];
      mesh->mVertices[i] = aiVector3D(float(p.x), float(p.y), float(p.z));
    }
    if (lod.normals.size() == nv) {
      mesh->mNormals = new aiVector3D[n];
      for (std::size_t i = 0; i < n; ++i) {
        const auto& q = lod.normals[used[i]];
        mesh->mNormals[i] = aiVector3D(float(q.x), float(q.y), float(q.z));
      }
    }
    if (lod.uvs.size() == nv) {
      // The editor's UVs start at the top of the image, FBX's at the bottom.
      mesh->mTextureCoords[0] = new aiVector3D[n];
      mesh->mNumUVComponents[0] = 2;
      for (std::size_t i = 0; i < n; ++i) mesh->mTextureCoords[0][i] = aiVector3D(lod.uvs[used[i]][0], 1 - lod.uvs[used[i]][1], 0);
    }
  }
  return scene;
}

}  // namespace

bool Exporter::run_asset_export_task(const Ref<AssetExportTask>& task) {
  Faults& f = editor().faults;
  f.check("Exporter.run_asset_export_task");
  const AssetExportTask& t = *task;
  if (f.is_failing("Exporter.run_asset_export_task.false")) return false;
  if (t.exporter && t.exporter->is_a<TextureExporterPNG>()) return run_texture_export(t);
  if (f.is_failing("Exporter.run_asset_export_task.empty")) {
    std::ofstream(t.filename, std::ios::binary | std::ios::trunc);
    return true;
  }
  auto sm = t.object.cast<StaticMesh>();
  if (sm.expired() || sm->lods.empty() || sm->lods.front().sections.empty()) return false;
  try {
    write_fbx(*scene_of(*sm), t.filename);
  } catch (const EditorError& e) {
    log_error("Export of " + sm->get_path_name() + " failed: " + e.what());
    return false;
  }
  return true;
}

}  // namespace unreal
