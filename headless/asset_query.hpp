#pragma once
// EditorAssetLibrary.does_asset_exist over the editor's assets.
#include <set>
#include <string>
#include <vector>

#include "headless/object.hpp"

namespace unreal {

struct EditorAssetLibrary {
  static bool does_asset_exist(const std::string& path);
  // A content folder exists when an asset lies below it or its folder exists in the content folder
  // on disk.
  static bool does_directory_exist(const std::string& folder);
  // The object paths of the assets in a folder (below it too when `recursive`), in path order;
  // nothing for a folder that does not exist. Folder entries are not listed.
  static std::vector<std::string> list_assets(const std::string& folder, bool recursive = true,
                                              bool include_folder = false);
  // A copy of the asset at `source_path` as the new asset `destination_path` (package or object
  // paths), unsaved; an empty handle when the source is missing, the destination is taken or a test
  // switched "EditorAssetLibrary.duplicate_asset" to fail (headless/asset_copy.cpp).
  static Ref<Object> duplicate_asset(const std::string& source_path, const std::string& destination_path);
  // Writes the asset's package file into the project's content folder (headless/packages.cpp);
  // false for an asset that is missing or lies outside "/Game/".
  static bool save_asset(const std::string& path, bool only_if_is_dirty = true);
  // The same for a loaded asset; with `only_if_is_dirty` false the package is written either way.
  static bool save_loaded_asset(const Ref<Object>& obj, bool only_if_is_dirty = true);
  // The same for several, in order, all or none: every package is written beside its file before any
  // takes its place, and a package that cannot take its place puts back those before it, so a save
  // that fails leaves every package file as it was. False when one of them is missing or lies
  // outside "/Game/" (the others are saved). A failed write raises "could not write <package>:
  // <reason>" (headless/part_file.hpp, write_failure), as every save does.
  static bool save_loaded_assets(const std::vector<Ref<Object>>& assets, bool only_if_is_dirty = true);
  // Asset metadata tags: "" when the tag is missing.
  static std::string get_metadata_tag(const Ref<Object>& obj, const std::string& tag);
  static void set_metadata_tag(const Ref<Object>& obj, const std::string& tag, const std::string& value);
};

}  // namespace unreal
