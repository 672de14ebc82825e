#pragma once
// The level-wide exposure volume that makes the viewport show physical light units the way
// Blender does, switched on and off by Blender's "exposure" message.
#include <cmath>

#include "common/json.hpp"
#include "editor_link/scene/scene_state.hpp"

namespace corvane_editor {

inline constexpr const char* EXPO_TAG = "CorvaneExposure";
inline const double EXPO_OFFSET = std::log2(683.0);

// The first post-process volume of the level tagged EXPO_TAG; made when missing and `make`.
ActorRef _expo_volume(bool make);
// Handler of "exposure": {"on": bool, "comp": stops}. No reply.
void _h_exposure(const corvane::Json& m);

}  // namespace corvane_editor
