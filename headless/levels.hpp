#pragma once
// The project's levels as the editor's asset registry and loading/saving utilities report them: the
// world assets of the project, the map packages with unsaved changes, saving them and loading a
// level. Failures are switched on through editor().faults with the call's name.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace unreal {

// The level store of one editor: the world packages in the registry's order (engine and plugin
// content included) and what was saved and loaded (for tests). Unsaved changes of a level are the
// dirty flags of its map packages (headless/map_package.hpp), set through `get_package()`.
struct Levels {
  std::vector<std::string> worlds;
  int save_calls = 0;
  std::vector<std::string> loaded;
};

// LevelEditorSubsystem.load_level: opens a listed world package; false for any other package or
// under the fault "LevelEditorSubsystem.load_level".
bool load_level(const std::string& package);

}  // namespace unreal
