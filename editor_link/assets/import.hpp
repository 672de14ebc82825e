#pragma once
// Mesh files from Blender imported as the link's own static meshes below LINK_ROOT: folder choice,
// the import copy in the exchange folder, one editor import, the choice of the mesh, materials
// carried over, collision, a new revision and a save. Used by "mesh", "spawn" and "inst_src".
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>  // the defaults below build values

#include "common/json.hpp"
#include "editor_link/scene/exchange_file.hpp"
#include "headless/assets.hpp"

namespace unreal {
class AssetImportTask;
}

namespace corvane_editor {

// Imports Blender's file `fn` (which must lie in the exchange folder) and returns the static mesh.
// `name`: base of a new folder and of the wanted mesh name; `asset`: the mesh the import replaces or
// follows (its folder is kept when it is one of the link's); `mat_src`: a mesh whose materials are
// carried over; `slot_mats`: Blender's slot -> material path map; `coll`: false leaves collision
// alone, an object is applied, anything else applies the stored or the default setting.
// `warnings`, when given, receives what the import left out of the file (run_import).
// Throws corvane::Error ("import produced no static mesh ([...])", a refused file, editor errors).
unreal::Ref<unreal::StaticMesh> _import_file(const std::string& fn, const std::string& name,
                                             const std::string& asset = "", const std::string& mat_src = "",
                                             const corvane::Json& slot_mats = nullptr,
                                             const corvane::Json& coll = nullptr,
                                             std::vector<std::string>* warnings = nullptr);
// The same for a mesh file already opened under the exchange-file rule.
unreal::Ref<unreal::StaticMesh> _import_file(const ExchangeFile& source, const std::string& name,
                                             const std::string& asset = "", const std::string& mat_src = "",
                                             const corvane::Json& slot_mats = nullptr,
                                             const corvane::Json& coll = nullptr,
                                             std::vector<std::string>* warnings = nullptr);

// A mesh import that has run, with everything set on what it made, but is not kept yet: nothing of
// it is saved, and its task can still put it all back.
struct MeshImport {
  unreal::Ref<unreal::StaticMesh> mesh;
  std::shared_ptr<unreal::AssetImportTask> task;
  std::vector<std::string> paths;     // what the import reported, in its order: the packages to save
  std::vector<std::string> left_out;  // what of the file it left out (run_import)
  std::string shown;                  // Blender's file name, for the log
};

// _import_file up to its save, for a caller that makes more beside the import and keeps it all
// together. Raises as _import_file does, having put back what the import did.
MeshImport import_mesh(const ExchangeFile& source, const std::string& name, const std::string& asset = "",
                       const std::string& mat_src = "", const corvane::Json& slot_mats = nullptr,
                       const corvane::Json& coll = nullptr);

// Keeps `imp`: saves its packages and then those of `beside` (object paths of assets the caller
// made or changed with the import, noted on its task), all or none as keep_import does; then the
// mesh has a new revision and the import is logged. Raises keep_import's error, everything put back.
void keep_mesh_import(MeshImport& imp, const std::vector<std::string>& beside = {});

// Copies Blender's file `source` to the import copy `rel` below the import folder (opened once for
// the copy and all it takes along) and returns the copy, held: the importer is handed its path().
// A ".gltf" text file takes along the files it names (buffers, images; data URIs stay inside it),
// read from the copy, each opened beside Blender's file, held below its folder, and copied to the
// same place relative to the copy, below the copy's held folder; a reference that breaks the
// exchange-file rule refuses the import with the reason (corvane::Error) before it runs.
ImportCopy copy_for_import(const ExchangeFile& source, const std::filesystem::path& rel);

// Runs the editor's import of `task`, whose file is an import copy; its errors name `shown`, the
// file Blender wrote, instead of the copy. Returns what the import left out and why (images that are
// damaged or too large), each line naming `shown` and logged as a warning.
std::vector<std::string> run_import(const std::shared_ptr<unreal::AssetImportTask>& task, const std::string& shown);

// Keeps what `task`'s import did: saves the packages of `paths` (object paths, each once, in order:
// what the import reported, and what else the caller set from it), all or none. When they cannot
// all be saved the import is put back (undo_import), so that the editor and every package are as
// before it, and the failure is raised ("could not write <package>: <reason>"). Once saved, each
// asset has a new revision (new_revision).
void keep_import(unreal::AssetImportTask& task, const std::vector<std::string>& paths);

// The folder of a link-owned asset: its first segment below LINK_ROOT, when that is a plain name
// (letters, digits, "_"); otherwise nothing, and the asset counts as not the link's.
std::optional<std::string> _own_folder(const std::string& asset);

// The first mesh-folder name below LINK_ROOT that holds no asset: base, base_2, base_3...
std::string _unique_folder(const std::string& base);

// The key under which material and slot names match: one "[._]ddd" suffix off, lower case.
std::string _mat_key(const std::string& name);

// Sets on `sm` the materials of the mesh at `src_path`, matched by material key, else by position.
void _copy_materials(const unreal::Ref<unreal::StaticMesh>& sm, const std::string& src_path);

// Raises, as _put_slot_mats would, for slot materials that are neither null nor a map.
void check_slot_mats(const corvane::Json& slot_mats);

// Sets on `sm` the materials Blender names for its slots (name -> material path).
void _put_slot_mats(const unreal::Ref<unreal::StaticMesh>& sm, const corvane::Json& slot_mats);

}  // namespace corvane_editor
