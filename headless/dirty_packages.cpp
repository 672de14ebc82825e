/*
 * Lists the assets with unsaved changes, walking the editor's asset paths in order and skipping
 * objects that are not assets.
 */
#include "headless/dirty_packages.hpp"

#include "headless/assets.hpp"
#include "headless/editor.hpp"

namespace unreal {

std::vector<Package> EditorLoadingAndSavingUtils::get_dirty_content_packages() {
  editor().faults.check("EditorLoadingAndSavingUtils.get_dirty_content_packages");
  std::vector<Package> out;
  for (const auto& p : editor().asset_paths()) {
    auto* a = dynamic_cast<Asset*>(editor().find_asset(p).get());
    // Each dirty asset yields one package, named by its package.
    if (a && a->dirty) out.push_back({a->package_name()});
  }
  return out;
}

}  // namespace unreal
