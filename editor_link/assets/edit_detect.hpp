#pragma once
// Meshes changed on the editor side, found by the dirty-package check of the slow cycle and by the
// reimport event: each gets a new revision and Blender its fresh record. Nothing is exported here;
// Blender asks for the new geometry itself.
#include <string>

namespace corvane_editor {

// At most one check per this many seconds of the link's clock.
inline constexpr double DIRTY_CHECK_INTERVAL_S = 2.0;
// The log line names at most this many changed meshes.
inline constexpr int DIRTY_LOG_NAMES = 5;

// The periodic check (`now`: the link step's monotonic clock). Reports each mesh Blender has whose
// package became dirty since the last check, or whose shape signature changed while it stayed
// dirty; the link's own meshes and its overwrites are left out. Errors building a record propagate.
void _dirty_meshes_tick(double now);
// The editor's reimport event, with the reimported asset's object path. Never raises.
void _on_reimport(const std::string& asset_path);

}  // namespace corvane_editor
