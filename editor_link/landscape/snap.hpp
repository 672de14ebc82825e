#pragma once
// Foliage snapping after sculpting: the area a heights import changed is marked for the plugin's
// snap at the next collision rebuild, and snapped directly three times after the import.
#include <string>

#include "common/json.hpp"
#include "editor_link/landscape/layout.hpp"
#include "headless/actor.hpp"

namespace corvane_editor {

// Delays of the three direct snaps after a mark, in seconds; half height of every snap box in cm.
inline constexpr double SNAP_DELAYS_S[3] = {0.6, 2.0, 5.0};
inline constexpr double SNAP_BOX_HALF_HEIGHT_CM = 10000000.0;

// The project's snapping mode as the plugin names it ("DontSnap", "SnapUnderBrushOnly",
// "SnapEverywhere"), or "" without the plugin or when it fails.
std::string _ter_snap_mode();
// The note that foliage stays put under Don't Snap, once per landscape and only when some foliage
// instance exists; "" otherwise.
std::string _ter_snap_note(const unreal::Ref<unreal::Landscape>& land);
// Marks the changed rectangle `rect` [x0, y0, x1, y1] (image pixels from `lay`'s origin), widened
// by one quad, for snapping, and queues the three direct snaps. Nothing without the plugin, without
// a rect or in Don't Snap mode. A rect that is not four numbers raises.
void _ter_mark_snap(const unreal::Ref<unreal::Landscape>& land, const TerrainLayout& lay, const corvane::Json& rect);
// Runs the snaps that are due; entries of landscapes that are gone, or met without the plugin,
// are dropped.
void _ter_snap_tick();

}  // namespace corvane_editor
