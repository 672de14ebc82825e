#pragma once
// EditorAssetLibrary.does_asset_exist over the editor's assets.
#include <set>
#include <string>
#include <vector>

#include "headless/object.hpp"

namespace unreal {

struct EditorAssetLibrary {
  static bool does_asset_exist(const std::string& path);
  // Writes the asset's package file into the project's content folder (headless/packages.cpp);
  // false for an asset that is missing or lies outside "/Game/".
  static bool save_asset(const std::string& path, bool only_if_is_dirty = true);
  static bool save_loaded_asset(const Ref<Object>& asset, bool only_if_is_dirty = true);
  // The object paths of the assets in `directory` ("/Game/A") and, when recursive, its sub-folders.
  static std::vector<std::string> list_assets(const std::string& directory, bool recursive = true);
  // Asset metadata tags: "" when the tag is missing.
  static std::string get_metadata_tag(const Ref<Object>& obj, const std::string& tag);
  static void set_metadata_tag(const Ref<Object>& obj, const std::string& tag, const std::string& value);
};

}  // namespace unreal
