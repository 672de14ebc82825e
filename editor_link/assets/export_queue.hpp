#pragma once
// The export queue: mesh and material exports that Blender asked for, geometry-only jobs first.
#include <string>

#include "editor_link/link/state.hpp"

namespace corvane_editor {

// The link's export queue, created empty on first use.
ExportQueue& _eq();
// Queues one (path, phase) job unless it is already queued; "geo" jobs go to their own lane.
void _eq_add(const std::string& path, const std::string& phase);

}  // namespace corvane_editor
