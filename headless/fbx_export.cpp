#include "headless/fbx_export.hpp"

#include <fstream>

#include <assimp/Exporter.hpp>
#include <assimp/scene.h>

#include "headless/assets.hpp"
#include "headless/editor.hpp"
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

// One assimp mesh per section of LOD 0, under one node named after the asset.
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
  const MeshLod* lod = sm.lods.empty() ? nullptr : &sm.lods.front();
  const std::size_t nmesh = lod ? lod->sections.size() : 0;
  scene->mNumMeshes = static_cast<unsigned>(nmesh);
  scene->mMeshes = nmesh ? new aiMesh*[nmesh] : nullptr;
  auto* node = new aiNode(sm.get_name());
  node->mParent = scene->mRootNode;
  scene->mRootNode->mNumChildren = 1;
  scene->mRootNode->mChildren = new aiNode*[1]{node};
  node->mNumMeshes = static_cast<unsigned>(nmesh);
  node->mMeshes = nmesh ? new unsigned[nmesh] : nullptr;
  for (std::size_t k = 0; k < nmesh; ++k) {
    const MeshSection& s = lod->sections[k];
    auto* mesh = new aiMesh();
    mesh->mName = aiString(sm.get_name() + "_" + std::to_string(k));
    mesh->mMaterialIndex = static_cast<unsigned>(std::min<std::size_t>(static_cast<std::size_t>(std::max(0, s.material_index)), nmat - 1));
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    const std::size_t nv = lod->positions.size();
    mesh->mNumVertices = static_cast<unsigned>(nv);
    mesh->mVertices = new aiVector3D[nv];
    for (std::size_t i = 0; i < nv; ++i) {
      const auto& p = lod->positions[i];
      mesh->mVertices[i] = aiVector3D(float(p.x), float(p.y), float(p.z));
    }
    if (lod->normals.size() == nv) {
      mesh->mNormals = new aiVector3D[nv];
      for (std::size_t i = 0; i < nv; ++i) {
        const auto& n = lod->normals[i];
        mesh->mNormals[i] = aiVector3D(float(n.x), float(n.y), float(n.z));
      }
    }
    if (lod->uvs.size() == nv) {
      mesh->mTextureCoords[0] = new aiVector3D[nv];
      mesh->mNumUVComponents[0] = 2;
      for (std::size_t i = 0; i < nv; ++i) mesh->mTextureCoords[0][i] = aiVector3D(lod->uvs[i][0], lod->uvs[i][1], 0);
    }
    const std::size_t nf = s.indices.size() / 3;
    mesh->mNumFaces = static_cast<unsigned>(nf);
    mesh->mFaces = new aiFace[nf];
    for (std::size_t f = 0; f < nf; ++f) {
      mesh->mFaces[f].mNumIndices = 3;
      mesh->mFaces[f].mIndices = new unsigned[3]{s.indices[3 * f], s.indices[3 * f + 1], s.indices[3 * f + 2]};
    }
    scene->mMeshes[k] = mesh;
    node->mMeshes[k] = static_cast<unsigned>(k);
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
  auto scene = scene_of(*sm);
  Assimp::Exporter exporter;
  // The text form of FBX: the binary form this exporter writes is refused by readers.
  return exporter.Export(scene.get(), "fbxa", t.filename) == AI_SUCCESS;
}

}  // namespace unreal
