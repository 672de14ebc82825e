#pragma once
// A cheap change signature of a group actor's components: "N/I" or "N/I/<8 hex digits>".
#include <string>

#include "headless/actor.hpp"

namespace corvane_editor {

// N static-mesh components, I instances in total, and a digest over each component's mesh,
// rounded placement and visibility (or, for instanced ones, its name and, with the plugin, its
// instance signature), its override materials, and each spline's point count, length and loop flag.
std::string _group_sig(const unreal::Ref<unreal::Actor>& actor);

}  // namespace corvane_editor
