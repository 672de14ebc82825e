#pragma once
// Delayed clean-up of link-made material assets that a rebuild or a drop replaced. Nothing is
// deleted on the spot: queued paths wait TRASH_DELAY_S, then a pass run by the link step decides
// which of them nothing uses any more and reports them once (or deletes them with AUTO_DELETE).
#include "common/json.hpp"

namespace corvane_editor {

// Seconds of wall time a queued path waits before any pass looks at it.
inline constexpr double TRASH_DELAY_S = 3.0;
// Seconds of wall time after which a queued path is forgotten, its asset left in the project.
inline constexpr double TRASH_GIVE_UP_S = 120.0;
// Unused assets are reported, not deleted.
inline constexpr bool AUTO_DELETE = false;

// "mat_drop": queues every asset of the dropped material's folder. Sends nothing.
void _h_mat_drop(const corvane::Json& m);

// One clean-up pass with the shipped setting (AUTO_DELETE); run by the link step.
void _trash_tick();
// One clean-up pass: reports the unused paths once (`auto_delete` false) or deletes them.
void trash_pass(bool auto_delete);

}  // namespace corvane_editor
