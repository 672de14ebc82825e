#pragma once
// Map packages and their unsaved-changes flag: a level's own package, and the package of each actor
// that World Partition keeps in a file of its own.
#include <string>
#include <vector>

#include "headless/object.hpp"

namespace unreal {

class Package : public Object {
  UNREAL_OBJECT(Package, Object)
 public:
  bool is_dirty() const { return dirty_; }
  void set_dirty_flag(bool dirty) { dirty_ = dirty; }

 private:
  bool dirty_ = false;
};

struct EditorLoadingAndSavingUtils {
  // The map packages of the editor world with unsaved changes: the level's package first, then
  // actor packages in level order. Fails when a test switched
  // "EditorLoadingAndSavingUtils.get_dirty_map_packages" off.
  static std::vector<Ref<Package>> get_dirty_map_packages();
  // The content packages (assets, not levels) with unsaved changes, in path order; each handed out
  // fresh, as the scripting layer wraps them. Raises when a test switched
  // "EditorLoadingAndSavingUtils.get_dirty_content_packages" to fail.
  static std::vector<std::shared_ptr<Package>> get_dirty_content_packages();
  // False under "EditorLoadingAndSavingUtils.save_dirty_packages"; saving the maps clears their
  // unsaved changes (headless/levels.cpp).
  static bool save_dirty_packages(bool save_map_packages, bool save_content_packages);
};

}  // namespace unreal
