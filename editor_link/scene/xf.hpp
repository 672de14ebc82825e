#pragma once
// The transform value `xf`: location (cm), the rotation's X, Y and Z axes, scale; 15 numbers.
#include "common/json.hpp"
#include "editor_link/scene/scene_state.hpp"
#include "headless/transform.hpp"

namespace corvane_editor {

corvane::Json _xf_of_transform(const unreal::Transform& t);
corvane::Json _xf_of(const ActorRef& actor);
// Reads indices 0-5 and 9-14 (the Y axis is not read). Raises corvane::Error unless `xf` is a list
// of exactly 15 finite numbers.
unreal::Transform _transform_from_xf(const corvane::Json& xf);

}  // namespace corvane_editor
