#pragma once
// EditorAssetLibrary.does_asset_exist over the editor's assets.
#include <set>
#include <string>

namespace unreal {

struct EditorAssetLibrary {
  static bool does_asset_exist(const std::string& path);
};

}  // namespace unreal
