#pragma once
// Whether an actor lies inside the part of the level Blender asked to mirror.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "editor_link/landscape/layout.hpp"
#include "editor_link/scene/scene_state.hpp"

namespace corvane_editor {

bool _in_scope(const std::string& aid, const ActorRef& actor, const std::string& k);
// World box (lo, hi) of a landscape and the proxies that belong to it; remembered for 5 s.
std::pair<std::array<double, 3>, std::array<double, 3>> _land_box(const std::string& aid, const ActorRef& land);

}  // namespace corvane_editor
