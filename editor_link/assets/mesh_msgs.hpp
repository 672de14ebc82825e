#pragma once
// "mesh" and "set_mesh": a mesh file from Blender imported as one of the link's meshes (and shown
// by the actors Blender lists), or written over LOD 0 of an existing project mesh after a saved
// backup; and one actor pointed at a mesh.
#include <string>

#include "common/json.hpp"
#include "headless/assets.hpp"

namespace corvane_editor {

// Folder of the backups made before a mesh is first overwritten: LINK_ROOT + "/_Backups".
inline constexpr const char* BACKUPS_FOLDER = "/Game/Tremsel/_Backups";
// Name prefix of the edit meshes that carry Blender's geometry into an overwrite.
inline constexpr const char* EDIT_TEMP_PREFIX = "EditTemp_";

// "mesh": runs `_h_mesh_now`; a failure is answered with "mesh_done" carrying `error` and raised on.
void _h_mesh(const corvane::Json& m);
// Overwrite when `overwrite` is true and `asset` non-empty, else import; on success sends "assets"
// (the mesh's fresh record) and "mesh_done". Raises corvane::Error on failure.
void _h_mesh_now(const corvane::Json& m);
// Writes the mesh in Blender's file `fn` over LOD 0 of the project mesh `asset`, keeping its other
// LODs and material slots, after a saved backup below BACKUPS_FOLDER (once per target and editor
// run). The edit mesh and the backup are saved together, all or none. Leaves the target unsaved,
// raises its revision and returns it. Refuses (corvane::Error) a target that is not a static mesh,
// not a project asset under "/Game/", a file that makes no mesh, a backup that cannot be made or
// saved (nothing new is left then, in memory or on disk), and a LOD replacement that fails; the
// target is unchanged in every case.
unreal::Ref<unreal::StaticMesh> _overwrite_asset(const std::string& fn, const std::string& asset);
// "set_mesh": points one actor at a mesh (or clears it) in one undo step; no answer.
void _h_set_mesh(const corvane::Json& m);

}  // namespace corvane_editor
