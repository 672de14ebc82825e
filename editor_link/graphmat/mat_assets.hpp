#pragma once
// What the material paths share: the content folder of link-made materials, the glTF parent the
// displacement removal falls back to, the delayed clean-up queue and parameter reverts.
#include <set>
#include <string>
#include <vector>

#include "editor_link/link/state.hpp"
#include "headless/materials.hpp"

namespace unreal {
class AssetImportTask;
}

namespace corvane_editor {

inline const std::string MAT_ROOT = std::string(LINK_ROOT) + "/Materials";
inline constexpr const char* GLTF_PARENT_SUBSTRATE = "/InterchangeAssets/gltf/Substrate/M_GLTF.M_GLTF";

// The instance at folder/name, or at folder/MI_name when another kind of asset holds the first
// name; the first free candidate gets a new (unparented, unsaved) instance, and `made`, when given,
// tells whether it did.
unreal::Ref<unreal::MaterialInstanceConstant> _instance_at(const std::string& folder, const std::string& name,
                                                           bool* made = nullptr);

// Puts back what a material request imported and changed, all gathered in `task` (undo_import).
// A picture put back no longer holds the file noted for it (its digest, a height map's name, time
// and size): the next request that brings that file imports it again.
void put_back_material_import(unreal::AssetImportTask& task);

// The package paths of all assets in `folder` and its sub-folders; empty when there are none.
std::vector<std::string> _assets_under(const std::string& folder);

// Queues link-made assets (below MAT_ROOT + "/") for the delayed clean-up, keeping the first time
// of a path already queued; other paths are ignored. Deletes nothing itself.
void _trash_add(const std::vector<std::string>& paths);

// The package paths of the textures the instance itself overrides (not its parent's defaults).
std::set<std::string> _used_textures(const unreal::Ref<unreal::MaterialInstanceConstant>& mi);

// Drops the instance's overrides of the named texture and scalar parameters, writing a list back
// only when it shrank.
void _revert_params(const unreal::Ref<unreal::MaterialInstanceConstant>& mi, const std::vector<std::string>& textures = {},
                    const std::vector<std::string>& scalars = {});

}  // namespace corvane_editor
