#pragma once
// The frame callback and the parts of one frame of link work.
#include <deque>

#include "common/json.hpp"

namespace corvane_editor {

// The editor's post-tick callback: one frame of link work unless a step runs or the editor is busy.
void _tick(double dt);
// Counts and logs a failure caught at the frame's edge in `where` (a stage of the step or an editor
// callback); the log is thinned out as failures repeat.
struct Fault;
void _tick_failed(const char* where, const Fault& f);
// Whether the link must skip this frame.
bool _editor_busy();
// One frame of link work.
void _step(double dt);
// Dispatches held messages for at most REPLAY_BUDGET_S, or drops them after a level switch.
void _replay_pending();
// Every held "xf" of `pending` folded into one, standing where the last of them stood; the other
// messages keep their order. Malformed transforms are warned about and skipped.
std::deque<corvane::Json> _fold_xf(std::deque<corvane::Json>& pending);
// Samples the frame time and reports the frame rate to Blender.
void _fps_sample(double dt);
// Whether the editor process owns the foreground window.
bool _foreground();

}  // namespace corvane_editor
