#include "headless/asset_query.hpp"

#include "headless/editor.hpp"

namespace unreal {

bool EditorAssetLibrary::does_asset_exist(const std::string& path) {
  // Either an object path ("/Game/A/Name.Name") or its package path ("/Game/A/Name").
  std::string object_path = path;
  auto slash = path.rfind('/');
  if (path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos && slash != std::string::npos)
    object_path = path + "." + path.substr(slash + 1);
  return !editor().find_asset(object_path).is_none();
}

std::vector<std::string> EditorAssetLibrary::list_assets(const std::string& directory, bool recursive) {
  editor().faults.check("EditorAssetLibrary.list_assets");
  std::string dir = directory;
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  std::vector<std::string> out;
  for (const std::string& p : editor().asset_paths()) {
    const std::string package = p.substr(0, p.find('.'));
    if (package.rfind(dir + "/", 0) != 0) continue;
    if (!recursive && package.find('/', dir.size() + 1) != std::string::npos) continue;
    out.push_back(p);
  }
  return out;
}

}  // namespace unreal
