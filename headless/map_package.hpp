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
};

}  // namespace unreal
