#pragma once
// The foliage helper plugin's function library as the scripting API shows it when the plugin is
// loaded. Only what the link asks of it so far.
#include <functional>
#include <optional>
#include <string>

namespace unreal {

struct FoliageLibrary {
  // IsEditorBusy; empty when this build of the library has no such function.
  std::function<bool()> is_editor_busy;
};

// The library class by its scripting name ("CorvaneFoliageLibrary"), or null when not loaded.
FoliageLibrary* find_foliage_library(const std::string& class_name);

}  // namespace unreal
