#pragma once
// Blender asking for the artist's choice, the project's level list, and opening a level.
#include <string>

#include "common/json.hpp"

namespace corvane_editor {

void _h_asking(const corvane::Json& m);
void _h_need_levels(const corvane::Json& m);
void _h_open_level(const corvane::Json& m);

// The package of the level open in the editor, "" without a world.
std::string _level_pkg();

}  // namespace corvane_editor
