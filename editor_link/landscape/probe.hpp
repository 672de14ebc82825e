#pragma once
// The terrain tick: due foliage snaps, one queued landscape send per link step, and, when the queue
// is empty, the change probe that finds landscape edits made in Unreal by content digest.
namespace corvane_editor {

// The least time between two probe passes, in seconds.
inline constexpr double TER_CHECK = 3.0;

// Called by the link step once per step (after the export tick, before the grass tick).
void _ter_tick();

}  // namespace corvane_editor
