#pragma once
// The packages with unsaved changes, as the editor's loading-and-saving utilities list them.
#include <string>
#include <vector>

namespace unreal {

// A package as the scripting layer hands it out; only its name is read.
struct Package {
  std::string name;  // "/Game/Folder/Asset"
  const std::string& get_name() const { return name; }
};

struct EditorLoadingAndSavingUtils {
  // The content packages (assets, not levels) that have unsaved changes, in path order. Raises when
  // a test switched "EditorLoadingAndSavingUtils.get_dirty_content_packages" to fail.
  static std::vector<Package> get_dirty_content_packages();
};

}  // namespace unreal
