#pragma once
// The project's levels as the editor's asset registry and loading/saving utilities report them: the
// world assets of the project, the map packages with unsaved changes, saving them and loading a
// level. Failures are switched on through editor().faults with the call's name.
#include <set>
#include <string>
#include <vector>

namespace unreal {

// The level store of one editor: the world packages in the registry's order (engine and plugin
// content included), the dirty map packages, and what was saved and loaded (for tests).
struct Levels {
  std::vector<std::string> worlds;
  std::set<std::string> dirty;
  int save_calls = 0;
  std::vector<std::string> loaded;
};

struct AssetData {
  std::string package_name;
  std::string asset_name;
};

struct TopLevelAssetPath {
  std::string package_name;
  std::string asset_name;
};

class AssetRegistry {
 public:
  // Fails under the fault "AssetRegistry.get_assets_by_class".
  std::vector<AssetData> get_assets_by_class(const TopLevelAssetPath& cls, bool search_sub_classes = false) const;
};

struct AssetRegistryHelpers {
  static AssetRegistry get_asset_registry();
};

struct EditorLoadingAndSavingUtils {
  // Fails under "EditorLoadingAndSavingUtils.get_dirty_map_packages".
  static std::vector<std::string> get_dirty_map_packages();
  // False under "EditorLoadingAndSavingUtils.save_dirty_packages"; saving clears the dirty maps.
  static bool save_dirty_packages(bool save_map_packages, bool save_content_packages);
};

// LevelEditorSubsystem.load_level: opens a listed world package; false for any other package or
// under the fault "LevelEditorSubsystem.load_level".
bool load_level(const std::string& package);

}  // namespace unreal
