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

class Package;

// The level store of one editor: the world packages in the registry's order (engine and plugin
// content included), the dirty map packages, and what was saved and loaded (for tests).
// `dirty` names map packages that tests mark unsaved without a world of their own; they are listed
// with the open level's own unsaved packages (headless/map_package.cpp).
struct Levels {
  std::vector<std::string> worlds;
  std::set<std::string> dirty;
  int save_calls = 0;
  std::vector<std::string> loaded;
  std::map<std::string, std::shared_ptr<Package>> named_packages;  // stable handles for `dirty`
};

// LevelEditorSubsystem.load_level: opens a listed world package; false for any other package or
// under the fault "LevelEditorSubsystem.load_level".
bool load_level(const std::string& package);

}  // namespace unreal
