// The hook table as the link is built: each subsystem's entry points joined to the calls the link
// core makes of it. Like the message table, it sits above the core so the core includes none of them.
#include "editor_link/link/neighbours.hpp"

#include "editor_link/assets/edit_detect.hpp"
#include "editor_link/assets/export_queue.hpp"
#include "editor_link/edits/xf.hpp"
#include "editor_link/integration/cam_sync.hpp"
#include "editor_link/integration/toolbar.hpp"
#include "editor_link/integration/user_in_unreal.hpp"
#include "editor_link/integration/window_focus.hpp"
#include "editor_link/landscape/brush.hpp"
#include "editor_link/landscape/probe.hpp"
#include "editor_link/materials/trash.hpp"
#include "editor_link/scan/fast.hpp"
#include "editor_link/scan/scope.hpp"
#include "editor_link/scan/snapshot.hpp"
#include "editor_link/scan/sweep.hpp"
#include "editor_link/scatter/grass.hpp"
#include "editor_link/scene/editor_access.hpp"
#include "editor_link/update/command.hpp"
#include "editor_link/update/install.hpp"
#include "editor_link/update/release.hpp"

namespace corvane_editor {

Neighbours wired_neighbours() {
  Neighbours n;
  // Subsystems hook themselves in here as they are built.
  n.in_pie = &_in_pie;
  n.world_name = &_world_name;
  n.project_name = &_project_name;
  n.snapshot = &_snapshot;
  n.snapshot_step = &_snapshot_step;
  n.snapshot_let_go = &_snapshot_let_go;
  n.parse_scope = &_parse_scope;
  n.drag_settle = &_drag_settle;
  n.scan_fast = &_scan_fast;
  n.scan_step = &_scan_step;
  n.export_tick = &_export_tick;
  n.trash_tick = &_trash_tick;
  n.cam_pick_pane = &_cam_pick_pane;
  n.cam_tick = &_cam_tick;
  n.user_in_unreal = &_user_in_unreal;
  n.toolbar_update = &_toolbar_update;
  n.to_front = &_to_front;
  n.on_cam_moved = &_on_cam_moved;
  n.brush_watch = &_brush_watch;
  n.grass_tick = &_grass_tick;
  n.ter_tick = &_ter_tick;
  n.client_gone = &_ter_client_gone;
  n.dirty_meshes_tick = &_dirty_meshes_tick;
  n.on_reimport = &_on_reimport;
  n.plugin_release = &_plugin_release;
  n.dev_install = &_dev_install;
  n.update_cleanup = &_update_cleanup;
  n.update_tick = &_update_tick;
  return n;
}

}  // namespace corvane_editor
