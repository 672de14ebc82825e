#pragma once
// Camera sync between the synced viewport pane and Blender's view: Blender's "cam" moves the pane,
// the camera tick sends the pane's camera when it changed beyond the tolerances of _cam_equal, and
// the synced pane follows the pane the user works in.
#include <array>

#include "common/json.hpp"

namespace corvane_editor {

// The editor's camera-moved event: a perspective pane that moved becomes the synced pane (the
// active one). Never raises.
void _on_cam_moved(const std::array<double, 3>& loc, const std::array<double, 3>& rot, int vtype, int index);
// Slow cycle, while sending is on: another pane than the synced one whose camera turned between two
// probes in a row becomes the synced pane, and its camera is sent on the next tick.
void _cam_pick_pane();
// Fast cycle, while sending is on: sends {"t": "cam", "c": state} when the synced pane's camera
// differs from the last one sent or applied.
void _cam_tick();

// "cam": moves the synced pane to Blender's camera (c: location, forward, up, optional field of
// view) and remembers what the pane reads back, so it is not echoed.
void _h_cam(const corvane::Json& m);
// "cam_mode": sending on when `send` is true, off otherwise; the next tick sends either way.
void _h_cam_mode(const corvane::Json& m);
// "cam_get": answers {"t": "cam", "c": state, "snap": true}, or nothing when there is no camera.
void _h_cam_get(const corvane::Json& m);

}  // namespace corvane_editor
