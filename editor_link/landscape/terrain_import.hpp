#pragma once
// Sculpting and painting done in Blender, imported back into the landscape actor: "terrain_heights"
// writes one heights image into the base edit layer, "terrain_weights" one weight image per paint
// layer (all in one undo step). Each answers with one "terrain_done" and sends the landscape back
// as the editor now has it.
#include <cstdint>

#include "common/json.hpp"

namespace corvane_editor {

// Caps on an image from Blender: its size on disk (the image side is capped by the layout).
inline constexpr std::uintmax_t MAX_TERRAIN_IMAGE_BYTES = 512ull << 20;

// "terrain_heights": {"id", "ext", "file", "rect"?}.
void _h_terrain_heights(const corvane::Json& m);
void _h_terrain_heights_now(const corvane::Json& m, bool& answered);
// "terrain_weights": {"id", "ext", "layers": {name: file}, "look"?}.
void _h_terrain_weights(const corvane::Json& m);
void _h_terrain_weights_now(const corvane::Json& m, bool& answered);

}  // namespace corvane_editor
