/*
 * Serves the scripting layer's viewport camera calls from the pane list in editor().viewports, and
 * lets tests play a user moving a camera. Every subsystem call first passes its own name to
 * editor().faults.check, so a test can make that call fail. The LevelEditorSubsystem calls look a
 * pane up by key; an unknown key gives nothing, 0, or no change. The UnrealEditorSubsystem calls
 * always use the active pane and throw when it is missing or has no camera. Only user_moves
 * changes which pane is active.
 */
#include "headless/viewport.hpp"

#include "headless/editor.hpp"
#include "headless/subsystems.hpp"

namespace unreal {

LevelViewport* Viewports::find(const std::string& key) {
  // This is a linear scan that returns the first pane with the key. The pointer points into panes,
  // so it lasts only while that vector is not resized.
  for (auto& p : panes)
    if (p.key == key) return &p;
  return nullptr;
}

std::string LevelEditorSubsystem::get_active_viewport_config_key() const {
  editor().faults.check("LevelEditorSubsystem.get_active_viewport_config_key");
  return editor().viewports.active;
}

std::optional<std::pair<Vector, Rotator>> LevelEditorSubsystem::get_level_viewport_camera_info(
    const std::string& key) const {
  editor().faults.check("LevelEditorSubsystem.get_level_viewport_camera_info");
  LevelViewport* p = editor().viewports.find(key);
  if (!p) return std::nullopt;
  // An unknown key gives nullopt, and a pane whose camera is nullopt passes that through
  // unchanged.
  return p->camera;
}

double LevelEditorSubsystem::get_level_viewport_fov(const std::string& key) const {
  editor().faults.check("LevelEditorSubsystem.get_level_viewport_fov");
  // An empty key means the active pane. An unknown key returns 0.0, the same value a pane with no
  // FOV reports.
  LevelViewport* p = editor().viewports.find(key.empty() ? editor().viewports.active : key);
  return p ? p->fov : 0.0;
}

void LevelEditorSubsystem::set_level_viewport_camera_info(const Vector& location, const Rotator& rotation,
                                                          const std::string& key) const {
  editor().faults.check("LevelEditorSubsystem.set_level_viewport_camera_info");
  // The key is not mapped to the active pane here, so an unknown or empty key changes nothing.
  if (LevelViewport* p = editor().viewports.find(key)) p->camera = std::make_pair(location, rotation);
}

void LevelEditorSubsystem::set_level_viewport_fov(double fov, const std::string& key) const {
  editor().faults.check("LevelEditorSubsystem.set_level_viewport_fov");
  if (LevelViewport* p = editor().viewports.find(key)) p->fov = fov;
}

void Viewports::user_moves(const std::string& key, const Vector& location, const Rotator& rotation) {
  LevelViewport* p = find(key);
  if (!p) throw EditorError("no viewport pane " + key);
  active = key;
  p->camera = std::make_pair(location, rotation);
  // The index comes from pointer arithmetic into panes, so "Viewport 2" reports 2 with the default
  // panes. The type is sent as its enumerator number, for example 3 for LVT_PERSPECTIVE.
  editor().events.on_editor_camera_moved.broadcast({location.x, location.y, location.z},
                                                   {rotation.pitch, rotation.yaw, rotation.roll},
                                                   static_cast<int>(p->type), static_cast<int>(p - panes.data()));
}

namespace {
LevelViewport& active_camera_pane() {
  LevelViewport* p = editor().viewports.find(editor().viewports.active);
  // This throws in two cases: the active key names no pane, or the pane has no camera.
  if (!p || !p->camera) throw EditorError("there is no level viewport camera");
  return *p;
}
}  // namespace

std::pair<Vector, Rotator> UnrealEditorSubsystem::get_level_viewport_camera_info() const {
  editor().faults.check("UnrealEditorSubsystem.get_level_viewport_camera_info");
  return *active_camera_pane().camera;
}

void UnrealEditorSubsystem::set_level_viewport_camera_info(const Vector& location, const Rotator& rotation) const {
  editor().faults.check("UnrealEditorSubsystem.set_level_viewport_camera_info");
  // This is reached only when the camera exists, and it replaces it through the returned
  // reference.
  active_camera_pane().camera = std::make_pair(location, rotation);
}

}  // namespace unreal
