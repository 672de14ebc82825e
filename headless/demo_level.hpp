#pragma once
// The built-in demo level the host opens: a few actors of each kind the headless editor holds.
#include "headless/world.hpp"

namespace unreal {

class Editor;

// Opens "/Game/Maps/Demo" in `ed` and fills it; returns the level.
World& open_demo_level(Editor& ed);

}  // namespace unreal
