#include "headless/asset_query.hpp"

#include "headless/editor.hpp"

namespace unreal {

bool EditorAssetLibrary::does_asset_exist(const std::string& path) {
  const auto& a = editor().existing_assets;
  return a.count(path) > 0;
}

}  // namespace unreal
