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

}  // namespace unreal
