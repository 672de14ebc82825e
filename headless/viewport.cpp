#include "headless/viewport.hpp"

#include "headless/editor.hpp"
#include "headless/subsystems.hpp"

namespace unreal {

LevelViewport* Viewports::find(const std::string& key) {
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
  return p->camera;
}

double LevelEditorSubsystem::get_level_viewport_fov(const std::string& key) const {
  editor().faults.check("LevelEditorSubsystem.get_level_viewport_fov");
  LevelViewport* p = editor().viewports.find(key);
  return p ? p->fov : 0.0;
}

}  // namespace unreal
