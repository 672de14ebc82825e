/*
 * Answers existence and listing queries from the editor's asset paths, with a fallback to the
 * project's content folder on disk for folders. Folder arguments get exactly one trailing slash,
 * so a prefix test for "/Game/A/" cannot match "/Game/Ab/X.X".
 */
#include "headless/asset_query.hpp"

#include <filesystem>

#include "headless/editor.hpp"

namespace unreal {

bool EditorAssetLibrary::does_asset_exist(const std::string& path) {
  // Either an object path ("/Game/A/Name.Name") or its package path ("/Game/A/Name").
  std::string object_path = path;
  auto slash = path.rfind('/');
  // The dot is looked for only after the last slash, so a dot in a folder name does not count. A
  // path with no slash is used as it stands.
  if (path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos && slash != std::string::npos)
    object_path = path + "." + path.substr(slash + 1);
  return !editor().find_asset(object_path).is_none();
}

namespace {
// Trailing slashes collapse to one, so "/Game/A//" becomes "/Game/A/".
std::string folder_prefix(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/";
}
}  // namespace

bool EditorAssetLibrary::does_directory_exist(const std::string& folder) {
  const std::string prefix = folder_prefix(folder);
  for (const auto& p : editor().asset_paths())
    if (p.rfind(prefix, 0) == 0) return true;
  if (prefix.rfind("/Game/", 0) != 0) return false;
  std::error_code ec;
  // Dropping the six characters of "/Game/" maps "/Game/Props/" to the "Props/" folder under the
  // content directory. The error_code overload reports a failure as false instead of throwing.
  return std::filesystem::is_directory(editor().project.content_dir() / prefix.substr(6), ec);
}

std::vector<std::string> EditorAssetLibrary::list_assets(const std::string& folder, bool recursive, bool) {
  const std::string prefix = folder_prefix(folder);
  std::vector<std::string> out;
  for (const auto& p : editor().asset_paths())
    if (p.rfind(prefix, 0) == 0 && (recursive || p.find('/', prefix.size()) == std::string::npos)) out.push_back(p);
  return out;
}

}  // namespace unreal
