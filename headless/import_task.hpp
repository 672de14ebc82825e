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
// "Animations" under the clip's name; FBX: "<file name>_Anim_<clip>"). Every name goes through
// import_asset_names, so two different entries of one kind never share an asset.
// An asset already at a target path is updated in place (the same object), as a re-import does.
// A file that cannot be read fails the whole task before any asset is made; an image of a glTF file
// that cannot be decoded is left out, and named in the task's `warnings`. A run that fails once it
// has begun puts back what it changed, and a caller that refuses what an import made puts it back
// with undo_import. Tests make the run raise with "AssetTools.import_asset_tasks".
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "headless/object.hpp"

namespace unreal {

// What one import changed, kept while its task lives (headless/import_task.cpp).
struct ImportUndo;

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

  // Puts the editor back as it was before this task's import ran (a mesh file's or an image's): the
  // assets it made are deleted, those it deleted to make room for another class are back, and those
  // it wrote into get their earlier state (the unsaved-changes flag included), as the same objects.
  // Packages the import saved stay as written: a caller that may refuse an import runs it with
  // `save` false. Does nothing after the first call, or for a task that imported nothing.
  void undo_import();
  // Keeps `o` as it is now, for undo_import to put back with the rest: an asset the caller changes
  // beside what the import wrote (an instance an earlier import left). Does nothing for an asset
  // the import made or kept already, or once the import is undone.
  void keep_for_undo(Object& o);
  // Notes `o`, an asset the caller made beside the import, for undo_import to delete. Does nothing
  // for an asset kept already, or once the import is undone.
  void drop_on_undo(Object& o);
  // Takes `later`'s put-back into this task's, and what it reported into imported_object_paths
  // (each path once): undo_import then puts back both, `later`'s first; `later`'s own undo_import
  // does nothing. A task that has not run gathers too: one put-back for several imports, and for
  // what the caller keeps and makes beside them.
  void gather(AssetImportTask& later);
  std::shared_ptr<ImportUndo> undo;  // filled by the import
};

class AssetTools {
 public:
  // Runs the tasks in order; raises EditorError for a file that cannot be read.
  void import_asset_tasks(const std::vector<std::shared_ptr<AssetImportTask>>& tasks) const;
  // A new asset `name` in `package_path` of class `cls`; nothing when the name is taken.
  Ref<Object> create_asset(const std::string& name, const std::string& package_path, const Class& cls) const;
};

// The asset name the importers give a file's entry (a material, an image, a mesh, a clip) named
// `name`: its letters and digits, of any script, and "_" kept, each other byte "_" (bytes that are no
// UTF-8 too); "Asset" for an empty name. A plain ASCII name comes out as it always has.
std::string import_asset_name(std::string_view name);
// The asset names of a file's entries of one kind, in the file's order: entries of the very same
// name share one asset; an entry whose name comes out as an earlier, different entry's takes the
// first numbered form "<name>_2", "<name>_3"... that no other entry comes out as. What the link
// predicts of an import's names (the glTF material values it puts back) comes from here too.
std::vector<std::string> import_asset_names(const std::vector<std::string>& names);

struct AssetToolsHelpers {
  static AssetTools get_asset_tools() { return {}; }
};

}  // namespace unreal
