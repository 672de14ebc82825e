/*
 * Returns the editor's foliage library only when it is loaded and asked for by its exact class
 * name.
 */
#include "headless/plugin_library.hpp"

#include "headless/editor.hpp"

namespace unreal {

FoliageLibrary* find_foliage_library(const std::string& class_name) {
  auto& lib = editor().foliage_library;
  if (!lib || class_name != "CorvaneFoliageLibrary") return nullptr;
  return &*lib;
}

}  // namespace unreal
