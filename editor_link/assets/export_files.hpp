#pragma once
// Export files for Blender: a mesh as GLB (or FBX), a material as GLB, written into the exchange
// folder's "ue" sub-folder under names keyed by content, so that a file that is still current is
// handed out again instead of being exported twice.
#include <memory>
#include <string>

#include "headless/gltf_export.hpp"

namespace corvane_editor {

// Whether exports carry textures: Blender's "opts" choice, on until it says otherwise.
bool textures_on();

// The glTF exporter's options, with baked material textures or without.
std::shared_ptr<unreal::GLTFExportOptions> _gltf_options(bool textures);

// The export file of a mesh for a phase ("geo": geometry only; anything else: "full"), reused when
// present or newly written: GLB first, FBX as the fallback (FBX only when Blender chose FBX; GLB
// only with `glb_only`). Returns its absolute path; throws corvane::Error ("asset not found: ...",
// "glTF export failed for ... (...)", "export failed for ... (...)", and for a file that cannot be
// written "could not write <package>: <reason>", as a save says) or passes editor errors on.
std::string _export_asset(const std::string& path, const std::string& phase = "full", bool glb_only = false);

// The GLB file of a material or material instance, reused when present. Throws corvane::Error, for
// a file that cannot be written "could not write <package>: <reason>".
std::string _export_material(const std::string& path);

}  // namespace corvane_editor
