#pragma once
// The material request "mat": a material from Blender built by one of three roads (Blender's node
// tree, a ".gltf" file with its images, or any other file, a GLB as a rule, through the editor's
// importer), then displacement, deferred compression, the textures the instance uses, the clean-up
// of what the new result replaced, and one "mat_done" answer.
#include <memory>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "headless/import_task.hpp"
#include "headless/materials.hpp"
#include "headless/textures.hpp"

namespace corvane_editor {

// What a file road yields: the material (an instance as a rule), its textures, and the import,
// unsaved, that the request saves once its later steps have run (what the import reported, and the
// picked instance when it reported another) or puts back with undo_import. On the ".gltf" road that
// import gathers the pictures' imports, their settings and the instance (AssetImportTask::gather).
struct FileMaterial {
  unreal::Ref<unreal::MaterialInterface> material;
  std::vector<unreal::Ref<unreal::Texture2D>> textures;
  std::shared_ptr<unreal::AssetImportTask> import;
};

// The "mat" handler. Answers every request with "mat_done"; failures go into its `error`.
void _h_mat(const corvane::Json& m);

// GLB road: imports a copy of m["file"] into MAT_ROOT and picks the material whose name matches
// m["key"] (else the first), putting the file's glTF values back onto an instance; nothing is
// saved here. Raises "no material in <base><ext>" when the import leaves no material. `warnings`,
// when given, receives what the import left out of the file (images it could not decode, run_import).
FileMaterial _glb_material(const corvane::Json& m, const std::string& base, std::vector<std::string>* warnings = nullptr);

// glTF-file road: the first material of the ".gltf" file m["file"] as an instance under
// MAT_ROOT/<base>/FBX with its images imported beside it; nothing is saved here, and what it changed
// is put back when it raises. Raises "no material in <file name>".
// `warnings`, when given, receives the images it left out and why (_gltf_file_texture).
FileMaterial _gltf_files_material(const corvane::Json& m, const std::string& base,
                                  std::vector<std::string>* warnings = nullptr);

}  // namespace corvane_editor
