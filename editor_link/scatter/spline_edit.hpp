#pragma once
// Spline edits from Blender: every point of one spline component of a group actor replaced in one
// undo step, then the actor's construction scripts run again through the helper plugin.
#include "common/json.hpp"

namespace corvane_editor {

inline constexpr const char* SPLINE_NOT_FOUND = "spline not found";
inline constexpr const char* SPLINE_FROM_UCS =
    "that spline is made by its Blueprint's construction script - edit the Blueprint";

// Handler of "spline_edit": {"id", "comp", "pts": [[x, y, z, ax, ay, az, lx, ly, lz, type?]...],
// "closed"?}, in the component's space. Answers "spline_done" and, while the actor exists, "assets"
// where needed and "group". Every row is checked before the spline changes: a bad row raises
// corvane::Error and leaves the spline as it was.
void _h_spline_edit(const corvane::Json& m);

}  // namespace corvane_editor
