#pragma once
// The level sweep: every linked actor re-read in turn, a few per frame within SCAN_BUDGET, and at
// the end of each pass the level listed again for actors that appeared, left the scope or were
// deleted.
#include <functional>

namespace corvane_editor {

// One slice of the sweep for a frame of `dt` seconds (clamped to 0..MAX_SCAN_DT). Paced so that a
// pass takes max(CYCLE, n / SCAN_RATE) seconds; no actor is started after SCAN_BUDGET. When the
// pass is done (and the level was last listed a cycle ago or more) it lists the level again, sends
// "remove" for the known actors no longer listed and "add" for new ones, and starts the next pass:
// that end of pass runs under the same budget, over as many frames as it needs.
void _scan_step(double dt);
// While an end of pass lists the level: the mark of that listing, which a known actor remembered
// meanwhile takes, so that it does not count as gone. 0 otherwise.
unsigned _listing_stamp();
// Whether work spread over frames (the end of a pass, a snapshot being built) may take one more
// step before `deadline`. Every step is one actor's share of the work or less, so a frame costs no
// more than the budget and one step.
bool _budget_step(double deadline);
// Called before each such step (an actor listed, read or announced, a known actor matched, a cached
// kind looked at, an id of Blender's list matched, an entry let go); tests count a slice's work
// with it. Empty otherwise.
std::function<void()>& _scan_probe();

// Actors visited per second once the level has more than CYCLE * SCAN_RATE linked actors.
inline constexpr double SCAN_RATE = 1000.0;
// Longest frame counted: a hitch or a modal dialog earns no more work than this.
inline constexpr double MAX_SCAN_DT = 0.25;
// Light, camera and text settings are read on one pass in this many.
inline constexpr long long PROPS_EVERY = 4;
// Every this many passes (on the one whose number leaves KIND_PURGE_AT) actors cached as not
// linkable are classified again.
inline constexpr long long KIND_PURGE_EVERY = 10;
inline constexpr long long KIND_PURGE_AT = 9;

}  // namespace corvane_editor
