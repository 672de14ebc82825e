#pragma once
// What the link core calls of the other subsystems of the link and of the scene model. Each entry is
// null until the subsystem that provides it is built; the link core then skips that call (or uses
// the neutral answer noted beside it), so its stages can be wired one by one as the subsystems land.
// Tests put stand-ins here to watch the order of the calls.
#include <array>
#include <string>

#include "common/json.hpp"

namespace corvane_editor {

class Conn;

struct Neighbours {
  // Scene model.
  bool (*in_pie)() = nullptr;                  // missing: false
  std::string (*world_name)() = nullptr;       // missing: ""
  std::string (*project_name)() = nullptr;     // missing: "Project"
  // Scanning.
  void (*snapshot)() = nullptr;
  void (*snapshot_step)(double budget_s) = nullptr;  // goes on with a snapshot under way
  void (*snapshot_let_go)(double deadline) = nullptr;  // lets go of snapshots whose Blender left
  corvane::Json (*parse_scope)(const corvane::Json& d) = nullptr;  // missing: the scope is left as it is
  void (*scan_fast)() = nullptr;
  void (*scan_step)(double dt) = nullptr;
  // Actor edits.
  void (*drag_settle)(bool force) = nullptr;
  // Assets.
  void (*export_tick)(Conn& c) = nullptr;
  void (*dirty_meshes_tick)(double now) = nullptr;
  void (*on_reimport)(const std::string& asset_path) = nullptr;
  // Materials.
  void (*trash_tick)() = nullptr;
  // Landscape and grass.
  void (*ter_tick)() = nullptr;
  void (*client_gone)() = nullptr;             // the linked Blender left; its work under way ends
  void (*brush_watch)() = nullptr;
  void (*grass_tick)() = nullptr;
  // Editor integration.
  void (*toolbar_update)(bool force) = nullptr;
  void (*cam_pick_pane)() = nullptr;
  void (*cam_tick)() = nullptr;
  bool (*user_in_unreal)() = nullptr;          // missing: false
  void (*to_front)() = nullptr;                 // brings the editor's main window forward
  void (*on_cam_moved)(const std::array<double, 3>& loc, const std::array<double, 3>& rot, int vtype,
                       int index) = nullptr;
  // Self-update.
  std::string (*plugin_release)() = nullptr;   // missing: ""
  std::string (*dev_install)() = nullptr;      // missing: ""
  void (*update_cleanup)() = nullptr;
  void (*update_tick)() = nullptr;             // every step while the server runs
};

// The built-in wiring of every hook (defined above the link core, with the subsystems).
Neighbours wired_neighbours();

Neighbours& neighbours();
// Back to the built-in wiring (tests).
void reset_neighbours();

// Thin callers with the neutral answers above.
bool _in_pie_n();
std::string _world_name_n();
std::string _project_name_n();
void _toolbar_update_n(bool force = false);

}  // namespace corvane_editor
