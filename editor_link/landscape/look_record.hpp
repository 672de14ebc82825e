#pragma once
// The look of each paint layer as Blender receives it (`TerrainLook`): the layer looks of the
// landscape material with their textures written as PNG files into the terrain look folder.
#include <string>

#include "common/json.hpp"
#include "headless/actor.hpp"

namespace corvane_editor {

// The `TerrainLook` list of `land`: one entry per layer look, in look order, {"name", "order",
// "file", "tile", "tex"} for a texture or {"name", "order", "rgb"} for a colour; a layer whose
// texture cannot be loaded or exported is left out. Other failures reach the caller.
corvane::Json _ter_look(const unreal::Ref<unreal::Landscape>& land);

// The look PNG of the texture at object path `path`: exported when missing or older than the
// texture's package file, reused otherwise. "" when the texture cannot be loaded or exported.
std::string _ter_look_tex(const std::string& path);

}  // namespace corvane_editor
