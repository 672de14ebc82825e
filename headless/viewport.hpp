#pragma once
// The level editor's viewport panes and their cameras. Each pane is known by its configuration
// key; one pane is active (the one the user last worked in).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "headless/transform.hpp"

namespace unreal {

enum class LevelViewportType { LVT_ORTHO_XY, LVT_ORTHO_XZ, LVT_ORTHO_YZ, LVT_PERSPECTIVE, LVT_ORTHO_FREELOOK };

struct LevelViewport {
  std::string key;
  LevelViewportType type = LevelViewportType::LVT_PERSPECTIVE;
  // Location and rotation of the pane's camera; nothing while the editor gives no camera for it.
  std::optional<std::pair<Vector, Rotator>> camera = std::make_pair(Vector{}, Rotator{});
  double fov = 90.0;  // degrees; 0 when the editor reports none
};

struct Viewports {
  std::vector<LevelViewport> panes{{"Viewport 0"}, {"Viewport 1"}, {"Viewport 2"}, {"Viewport 3"}};
  std::string active = "Viewport 1";
  LevelViewport* find(const std::string& key);
  // The user works in pane `key`: it becomes the active pane, its camera moves, and the editor's
  // camera-moved event fires with the pane's viewport type and index.
  void user_moves(const std::string& key, const Vector& location, const Rotator& rotation);
};

}  // namespace unreal
