#pragma once
// The displacement parent material: the link's own material with material attributes, tessellation
// and displacement, whose parameters carry the names of the glTF material instances' parameters
// plus a height map with mid-level, scale and range. Built by code and tagged with its version.
#include <string>

#include "editor_link/graphmat/height.hpp"
#include "headless/materials.hpp"

namespace corvane_editor {

inline const std::string DISP_MASTER = MASTER_DIR + "/M_Tremsel_Displaced";
// Version of the graph, kept in the material's "TremselMaster" metadata tag.
inline constexpr const char* DISP_MASTER_VERSION = "1";
// Default "DisplacementRange" and the material's displacement scaling magnitude.
inline constexpr double DISP_RANGE_MIN = 8.0;
// Content root of the editor's glTF import plugin.
inline constexpr const char* GLTF_ASSETS = "/InterchangeAssets/gltf";

// The displacement parent material, created, rebuilt, tagged and saved when its tag is not
// DISP_MASTER_VERSION; returned untouched otherwise. Raises what the build raises. With `later` one
// it creates (and the default height texture) joins that put-back and is named to save there; one
// rebuilt from an older version is saved at once, an upgrade that stays.
unreal::Ref<unreal::Material> _disp_master(SaveLater* later = nullptr);

// Replaces m's whole graph by the parent graph, writes its settings and recompiles it. Raises
// "displacement master: can't connect ..." when the editor refuses a connection.
void _build_disp_master(const unreal::Ref<unreal::Material>& m);

}  // namespace corvane_editor
