#pragma once
// Stand-ins for scene-model pieces that are being written elsewhere; removed once they land.
#include <map>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "headless/actor.hpp"

namespace corvane_editor {

using ActorRef = unreal::Ref<unreal::Actor>;
using ActorKind = std::optional<std::string>;
inline constexpr const char* LINK_ROOT = "/Game/Tremsel";

struct SceneState {
  std::map<std::string, ActorKind> kinds;
  std::optional<long long> client_ver;
};
SceneState& scene_state();
void reset_scene_state();

corvane::Json _xf_of_transform(const unreal::Transform& t);

}  // namespace corvane_editor
