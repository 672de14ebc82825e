#pragma once
// The level editor's viewport panes and their cameras. Each pane is known by its configuration
// key; one pane is active (the one the user last worked in).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "headless/transform.hpp"

namespace unreal {

struct LevelViewport {
  std::string key;
  // Location and rotation of the pane's camera; nothing while the editor gives no camera for it.
  std::optional<std::pair<Vector, Rotator>> camera = std::make_pair(Vector{}, Rotator{});
  double fov = 90.0;  // degrees; 0 when the editor reports none
};

struct Viewports {
  std::vector<LevelViewport> panes{{"Viewport 0"}, {"Viewport 1"}, {"Viewport 2"}, {"Viewport 3"}};
  std::string active = "Viewport 1";
  LevelViewport* find(const std::string& key);
};

}  // namespace unreal
