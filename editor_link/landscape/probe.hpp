#pragma once
// The terrain tick: due foliage snaps, the queued landscape sends one at a time, each spread over
// link steps under its budget, and, when no send is queued or under way, the change probe that finds landscape edits made in Unreal by content digest. A probe
// pass is spread over frames: each tick reads a few slices of rows and goes on in the next one.
#include <functional>

namespace corvane_editor {

// The least time between two probe passes, in seconds.
inline constexpr double TER_CHECK = 3.0;
// Seconds of one frame that a probe pass may take; it stops between two slices and goes on where it
// stopped in the next frame.
inline constexpr double TER_PROBE_BUDGET_S = 0.004;
// Pixels of one slice: the rows of an image read between two looks at the clock (one row at least).
// About a millisecond of rendering, filtering and digesting on a landscape 4,033 vertices wide.
inline constexpr long long TER_PROBE_SLICE_PIXELS = 1 << 15;

// Called by the link step once per step (after the export tick, before the grass tick).
void _ter_tick();

// Called by the link when its Blender leaves (disconnects, is replaced, or the link stops): the send
// under way is cancelled (its worker joined, its unfinished files deleted) and queued again first,
// so that the next Blender gets it.
void _ter_client_gone();

// Called at each unit of a probe pass's work with the rows it reads (0 for looking a landscape up),
// for tests that count the work of a tick.
std::function<void(long long rows)>& _ter_probe_work();

}  // namespace corvane_editor
