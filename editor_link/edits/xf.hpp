#pragma once
// Transforms from Blender while the artist drags: applied at once without undo, then folded into
// one undo step per drag once the actor rests.
#include <string>

#include "common/json.hpp"

namespace corvane_editor {

// An actor with no update for longer than this has finished its drag.
inline constexpr double DRAG_IDLE_S = 0.35;

// Moves the actor `aid` to `xf` outside any transaction, starting or refreshing its drag, and
// writes the transform read back into its known record. False when no actor has that id; true
// otherwise (landscapes and foliage actors are left where they are). Raises, before anything
// changes, when `xf` is not a transform.
bool _apply_xf(const std::string& aid, const corvane::Json& xf);
// Handler of "xf": {"items": [[aid, xf], ...]}. Ids that name no actor come back in "unknown".
void _h_xf(const corvane::Json& m);
// Handler of "drag_end": settles every pending drag now.
void _h_drag_end(const corvane::Json& m);
// Turns the drags that rested longer than DRAG_IDLE_S (all of them when `force`) into one undo
// step "Ostrel: move %s" that goes back to where each drag began. Costs one look-up when idle.
void _drag_settle(bool force = false);

}  // namespace corvane_editor
