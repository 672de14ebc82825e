#pragma once
// The export queue: mesh and material exports that Blender asked for ("need_mesh", "need_mat"),
// served a few per frame by the export tick and answered one by one ("mesh_file", "mat_file").
// Geometry-only jobs have their own lane and go first; jobs that bake materials share the other
// lane, one per tick, spaced out and never while the user works in the editor.
#include <string>

#include "common/json.hpp"
#include "editor_link/link/state.hpp"

namespace corvane_editor {

class Conn;

// Time one export tick may start new jobs in, seconds.
inline constexpr double EXPORT_BUDGET_S = 0.008;
// Least time between the starts of two ticks that serve the material-baking lane, seconds.
inline constexpr double EXPORT_FULL_SPACING_S = 0.25;

// The link's export queue, created empty on first use.
ExportQueue& _eq();
// Queues one (path, phase) job unless it is already queued; "geo" jobs go to their own lane.
void _eq_add(const std::string& path, const std::string& phase);

// "need_mesh": queues the meshes in `assets` for the phases Blender's options call for.
void _h_need_mesh(const corvane::Json& m);
// "need_mat": queues the materials in `paths` (empty entries skipped).
void _h_need_mat(const corvane::Json& m);

// One frame of exports: nothing while `c` still holds unsent bytes; else geometry jobs while the
// budget lasts, then at most one job of the other lane. Every job served gets exactly one answer.
void _export_tick(Conn& c);

}  // namespace corvane_editor
