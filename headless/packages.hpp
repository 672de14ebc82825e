#pragma once
// Assets as packages on disk: loading an asset by path and saving it into the project's content
// folder, where the package file gets a real size and modification time.
#include <filesystem>
#include <string>

#include "headless/object.hpp"

namespace unreal {

// unreal.load_asset(path): the asset at an object path ("/Game/A/Name.Name") or package path
// ("/Game/A/Name"), or an empty handle. Fails when a test switches "load_asset" off.
Ref<Object> load_asset(const std::string& path);

// The package file of an asset under "/Game/": <content folder>/<package below /Game/>.uasset.
std::filesystem::path package_file_of(const std::string& object_path);

// The unsaved-changes flag of the package that holds `o`: an asset's own package, an actor's level
// (or, in a partitioned level, the actor's own package), a component's actor's. Objects without a
// package read as clean and ignore the setter; set_package_dirty returns whether there was one.
bool is_package_dirty(const Object& o);
bool set_package_dirty(Object& o, bool dirty);

}  // namespace unreal
