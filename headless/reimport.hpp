#pragma once
// Reimporting an asset from the file it was imported from, as the editor's reimport command does.
#include "headless/object.hpp"

namespace unreal {

struct ReimportManager {
  // Reads a static mesh's source file again into the mesh (its geometry and bounds; its material
  // slots stay), leaves the mesh unsaved and then calls the on_asset_reimport listeners with it.
  // False, with nothing changed and nobody called, for other assets, a mesh without a source file
  // or a file that cannot be read.
  static bool reimport(const Ref<Object>& obj);
};

}  // namespace unreal
