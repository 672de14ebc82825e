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
// Called before each step of an end of pass (an actor listed, a known actor matched or announced, a
// cached kind looked at, a handle let go); tests count a slice's work with it. Empty otherwise.
std::function<void()>& _pass_end_probe();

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
