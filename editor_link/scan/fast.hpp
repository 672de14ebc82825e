#pragma once
// The fast scan: the selected actors re-read many times a second, and the selection mirrored to
// Blender when it asked for that.
#include <cstddef>

namespace corvane_editor {

// Diffs every selected actor (at most FAST_MAX; a larger selection is left to the sweep), adding
// linkable ones in scope that Blender does not know; then, with selection sync on and at most
// SEL_SYNC_MAX actors selected, sends "sel" when the selected known ids changed.
void _scan_fast();

// Largest selection mirrored to Blender; above it no "sel" goes out.
inline constexpr std::size_t SEL_SYNC_MAX = 2000;

}  // namespace corvane_editor
