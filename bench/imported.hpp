#pragma once
// What one import made, taken away between the timed imports of a benchmark.
#include <string>

#include "headless/asset_query.hpp"
#include "headless/assets.hpp"
#include "headless/editor.hpp"

// Deletes every asset of the folder an imported mesh `sm` went into (its "StaticMeshes" folder's
// parent for a glTF, its own folder for an FBX), after letting go of `sm`, so that the next import
// starts from the same state.
inline void delete_imported(unreal::Editor& ed, unreal::Ref<unreal::StaticMesh>&& sm) {
  const std::string p = sm->get_path_name();
  const auto meshes = p.find("/StaticMeshes/");
  const std::string folder = p.substr(0, meshes != std::string::npos ? meshes : p.rfind('/'));
  sm = {};
  for (const auto& a : unreal::EditorAssetLibrary::list_assets(folder, true, false)) ed.delete_asset(a);
}
