#pragma once

namespace corvane_editor {

// The editor's post-tick callback: one frame of link work unless a step runs or the editor is busy.
void _tick(double dt);
// Whether the link must skip this frame.
bool _editor_busy();
// One frame of link work.
void _step(double dt);
// Dispatches held messages for at most REPLAY_BUDGET, or drops them after a level switch.
void _replay_pending();
// Samples the frame time and reports the frame rate to Blender.
void _fps_sample(double dt);
// Whether the editor process owns the foreground window.
bool _foreground();

inline constexpr double SLOW_INTERVAL = 0.25;
inline constexpr double TRASH_INTERVAL = 2.0;
inline constexpr double REPLAY_BUDGET = 0.02;

}  // namespace corvane_editor
