#pragma once
// Sculpting and painting done in Blender, imported back into the landscape actor: "terrain_heights"
// writes one heights image into the base edit layer, "terrain_weights" one weight image per paint
// layer (all in one undo step). Each answers with one "terrain_done" and sends the landscape back
// as the editor now has it.
#include <cstdint>

#include "common/json.hpp"

namespace corvane_editor {

// The largest image file from Blender these imports read; its sides must match the layout.
inline constexpr std::uintmax_t MAX_TERRAIN_IMAGE_BYTES = 512ull << 20;

// "terrain_heights": {"id", "ext", "file", "rect"?}. An error is answered with "terrain_done"
// (unless one was sent already) and passed on to the dispatcher.
void _h_terrain_heights(const corvane::Json& m);
// The work; sets `answered` once it has sent its "terrain_done". Raises the errors of its calls.
void _h_terrain_heights_now(const corvane::Json& m, bool& answered);
// "terrain_weights": {"id", "ext", "layers": {name: file}, "look"?}; errors as for the heights.
void _h_terrain_weights(const corvane::Json& m);
void _h_terrain_weights_now(const corvane::Json& m, bool& answered);

}  // namespace corvane_editor
