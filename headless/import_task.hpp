#pragma once
// Asset import tasks: a mesh file (.glb, .gltf, .fbx) read into static meshes and materials, an
// image file (.png, .jpg, .jpeg) into a texture (headless/textures.cpp).
// Where they go, as the editor's importers file them:
// - FBX: directly into the task's destination folder, the mesh named after the file when the file
//   holds one mesh (else after each mesh), materials after their own names;
// - glTF/GLB: below <destination>/<file name>/, in the type sub-folders "StaticMeshes",
//   "Materials" and "Textures" (the file's images, by image name), named the same way; with the
//   glTF plugin's parent materials present, materials are instances of its classic parents with
//   their textures bound, else plain materials.
// Skinned meshes become skeletal meshes with a skeleton "<mesh>_Skeleton" beside them (glTF: in
// "SkeletalMeshes"), and the file's clips animation sequences of the first skeleton (glTF: in
// "Animations" under the clip's name; FBX: "<file name>_Anim_<clip>").
// An asset already at a target path is updated in place (the same object), as a re-import does.
// A file that cannot be read fails the whole task before any asset is made; an image of a glTF file
// that cannot be decoded is left out, and named in the task's `warnings`. Tests make the run
// raise with "AssetTools.import_asset_tasks".
#include <memory>
#include <string>
#include <vector>

#include "headless/object.hpp"

namespace unreal {

class AssetImportTask : public Object {
  UNREAL_OBJECT(AssetImportTask, Object)
 public:
  std::string filename;
  std::string destination_path;
  std::string destination_name;
  bool replace_existing = false;
  bool automated = false;
  bool save = false;
  std::vector<std::string> imported_object_paths;  // filled by the import
  // Filled by the import: what of the file it left out and why, one line each ("image <name> not
  // imported: <reason>" for an image that is damaged or too large), as the importer's results report.
  std::vector<std::string> warnings;
};

class AssetTools {
 public:
  // Runs the tasks in order; raises EditorError for a file that cannot be read.
  void import_asset_tasks(const std::vector<std::shared_ptr<AssetImportTask>>& tasks) const;
  // A new asset `name` in `package_path` of class `cls`; nothing when the name is taken.
  Ref<Object> create_asset(const std::string& name, const std::string& package_path, const Class& cls) const;
};

struct AssetToolsHelpers {
  static AssetTools get_asset_tools() { return {}; }
};

}  // namespace unreal
