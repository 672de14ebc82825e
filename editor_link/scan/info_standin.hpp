#pragma once
// TEMPORARY stand-in for the scene model's actor record until editor_link/scene/info.hpp lands;
// delete this file and include that one instead. It gives the keys the scanning relies on (id, kind,
// label, folder, xf, tags, a mesh or rig asset, light/camera/text records) but no material
// overrides, physics, group signature or components, and no landscape layout.
#include <string>

#include "common/json.hpp"
#include "editor_link/scene/scene_state.hpp"

namespace corvane_editor {

corvane::Json _info(const ActorRef& actor, const std::string& aid = "", bool full = true, bool props = true);

}  // namespace corvane_editor
