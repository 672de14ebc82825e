/*
 * Duplicates an asset under a new path. Both paths become object paths, the source must be a live
 * Asset and the destination must be free, and a new asset of the same class is then created in the
 * destination package and given the source's state.
 */
#include <memory>

#include "headless/asset_query.hpp"
#include "headless/assets.hpp"
#include "headless/editor.hpp"

namespace unreal {
namespace {
// Turns a package path into an object path by repeating its last segment, so "/Game/A/Rock"
// becomes "/Game/A/Rock.Rock". A path whose last segment already has a dot comes back unchanged.
std::string as_object_path(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash != std::string::npos && path.find('.', slash) == std::string::npos)
    return path + "." + path.substr(slash + 1);
  return path;
}
}  // namespace

Ref<Object> EditorAssetLibrary::duplicate_asset(const std::string& source_path, const std::string& destination_path) {
  if (editor().faults.is_failing("EditorAssetLibrary.duplicate_asset")) return {};
  Ref<Object> src = editor().find_asset(as_object_path(source_path));
  auto* from = dynamic_cast<Asset*>(src.get());
  const std::string dst_object = as_object_path(destination_path);
  if (!from || !editor().find_asset(dst_object).expired()) return {};
  // The package is everything before the first dot, so "/Game/B/Rock2.Rock2" gives
  // "/Game/B/Rock2".
  const std::string package = dst_object.substr(0, dst_object.find('.'));
  Ref<Object> made = editor().create_asset(from->get_class(), package);
  auto* copy = dynamic_cast<Asset*>(made.get());
  if (!copy) return {};
  copy->restore(*from);  // takes the state, keeps the new name
  copy->set_package(package);
  // The copy owns its collision: changing one mesh's body setup must leave the other's alone.
  if (auto* sm = dynamic_cast<StaticMesh*>(copy); sm && sm->body_setup)
    sm->body_setup = std::make_shared<BodySetup>(*sm->body_setup);
  // Marked dirty so the copy counts as unsaved until its package is written.
  copy->dirty = true;
  return made;
}

}  // namespace unreal
