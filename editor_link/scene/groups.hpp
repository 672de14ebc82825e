#pragma once
// Group actors described component by component for Blender.
#include "common/json.hpp"
#include "headless/actor.hpp"

namespace corvane_editor {

// One record per visible static-mesh component with a mesh ({"asset", "rel", "name"}, then for
// instanced ones "inst", "sig", "edit", then "mats" when it overrides materials), in the editor's
// order, followed by the actor's spline records.
corvane::Json _group_comps(const unreal::Ref<unreal::Actor>& actor);

// Whether the actor's construction script made this component.
bool _ucs(const unreal::Ref<unreal::ActorComponent>& c);

}  // namespace corvane_editor
