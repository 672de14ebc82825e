/*
 * Serves the asset registry's world query, the saving of dirty packages and the loading of levels
 * from the editor's Levels store.
 */
#include "headless/levels.hpp"

#include "headless/asset_registry.hpp"
#include "headless/editor.hpp"
#include "headless/map_package.hpp"
#include "headless/subsystems.hpp"
#include "headless/world.hpp"

namespace unreal {

namespace {
// "/Game/Maps/Main" gives "Main"; a string without a slash is returned whole.
std::string after_last_slash(const std::string& s) {
  auto i = s.rfind('/');
  return i == std::string::npos ? s : s.substr(i + 1);
}
}  // namespace

std::vector<AssetData> AssetRegistry::get_assets_by_class(const TopLevelAssetPath& cls, bool) const {
  editor().faults.check("AssetRegistry.get_assets_by_class");
  std::vector<AssetData> out;
  // Only the class /Script/Engine.World gives results, one per listed world, in list order.
  if (cls.package_name.to_string() != "/Script/Engine" || cls.asset_name.to_string() != "World") return out;
  for (const auto& p : editor().levels.worlds) out.push_back({Name(p), Name(after_last_slash(p)), cls});
  return out;
}

bool EditorLoadingAndSavingUtils::save_dirty_packages(bool save_map_packages, bool) {
  Levels& l = editor().levels;
  // The call is counted before the fault check, so failed calls count too.
  ++l.save_calls;
  if (editor().faults.is_failing("EditorLoadingAndSavingUtils.save_dirty_packages")) return false;
  if (save_map_packages)
    for (const auto& p : get_dirty_map_packages()) p->set_dirty_flag(false);
  return true;
}

bool load_level(const std::string& package) {
  Editor& ed = editor();
  if (ed.faults.is_failing("LevelEditorSubsystem.load_level")) return false;
  bool listed = false;
  for (const auto& w : ed.levels.worlds) listed = listed || w == package;
  if (!listed) return false;
  // The package is recorded as loaded before the world is opened.
  ed.levels.loaded.push_back(package);
  ed.open_level(package);  // a new world: the unsaved changes of the level left behind are gone
  return true;
}

}  // namespace unreal

namespace unreal {
bool LevelEditorSubsystem::load_level(const std::string& package) const { return unreal::load_level(package); }
}  // namespace unreal
