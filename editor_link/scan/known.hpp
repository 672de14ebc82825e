#pragma once
// What Blender holds: the known actors with the records Blender has for them, the mesh assets it
// has been told about, and the actors left out of its copy with a warning.
#include <string>
#include <vector>

#include "common/json.hpp"
#include "editor_link/scene/scene_state.hpp"

namespace corvane_editor {

// Remembers `inf` (without its `comps`) as the record Blender holds for `aid`; replaces any entry.
void _remember(const std::string& aid, const ActorRef& a, const corvane::Json& inf);
void _remember(const std::string& aid, const ActorRef& a, corvane::Json&& inf);
// Tells Blender, in one "assets" message in path order, about the meshes among `paths` it has not
// been told about since the last snapshot, take-over or start. Empty paths and repeats are ignored.
void _send_assets(const std::vector<std::string>& paths);
// One warning per actor for the life of the link state: its record could not be built.
void _bad_actor(const std::string& aid, const std::string& error);

}  // namespace corvane_editor
