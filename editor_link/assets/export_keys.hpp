#pragma once
// Keys of the export files: the part of a file's name that says which content it holds. A key
// covers everything the file carries, the materials of a mesh and the textures of a material
// included, so that a file is handed out again only while all of it is still current. What a key
// adds to the asset's own stamp appears only once it differs from the saved state that stamp
// stands for: a file whose content did not change keeps the name it had, and Blender's copies of
// it stay valid. The stamp of an asset never saved stands for no saved state: every saved stamp
// and every unsaved value it shows counts. What the link's own roads change is told by revisions
// (new_revision), never by the package files' times alone: a material sent again within the
// second of its stamp gets a file of its own. Revisions count afresh in every editor run, so a key
// holds each with the run that counted it (editor_run), and its package files' writes to the
// nanosecond: no key names the content of an earlier run's file.
#include <string>

#include "headless/assets.hpp"

namespace corvane_editor {

// The key of the export file of the mesh `sm` at `path`: the `key` of its AssetEntry (the mesh's
// own: path, stamp, bounds, revision, write) when its slot materials add nothing, else the first
// 12 hex digits of the MD5 of that key and what they add: for each material and the materials it
// derives from, its revision (new_revision), when its package file was written (to the
// nanosecond) if after the mesh's as the record was built (whenever it was, for a mesh never
// saved), and its values when it holds unsaved edits, saved before or not; with `textures`, also
// the revision and later write of each texture it shows.
std::string mesh_export_key(const std::string& path, const unreal::Ref<unreal::StaticMesh>& sm, bool textures);

// The key of a material's export file: the first 12 hex digits of the MD5 of its path, "|", its
// package stamp, when its package file was written (to the nanosecond) and what it adds to that as
// for a mesh, measured against its own package file:
// the revisions the link's roads gave it, its parents and its textures (requests kept, live edits,
// texture re-imports), the writes of textures and parents saved after it (all of them, for a
// material never saved), and its values while it holds unsaved edits.
std::string material_export_key(const std::string& path, const unreal::Ref<unreal::MaterialInterface>& mat);

}  // namespace corvane_editor
