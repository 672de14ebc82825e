#pragma once
// What Blender holds: the known actors with the records Blender has for them, the mesh assets it
// has been told about, and the actors left out of its copy with a warning.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "editor_link/scene/scene_state.hpp"

namespace corvane_editor {

// Remembers `inf` as the record Blender holds for `aid`; replaces any entry.
void _remember(const std::string& aid, const ActorRef& a, const corvane::Json& inf);
void _remember(const std::string& aid, const ActorRef& a, corvane::Json&& inf);
// The same with the record already in the form `known` keeps (see _record_text).
void _remember_text(const std::string& aid, const ActorRef& a, std::string rec);
// A record in the form `known` keeps it: encoded, without "id" (the entry's key says it) and
// "comps" (nothing compares them).
std::string _record_text(corvane::Json rec);
// The record `k` holds, decoded; null when none was kept.
corvane::Json _known_record(const KnownActor& k);
// Changes the record kept for `aid` through `edit`; false when the actor is not known.
bool _edit_known(const std::string& aid, const std::function<void(corvane::Json&)>& edit);
// Sets one member of the record kept for `aid`, in place in its text (a drag sets the transform of
// every dragged actor in every frame); false when the actor is not known.
bool _set_known(const std::string& aid, std::string_view key, const corvane::Json& value);
// Tells Blender, in one "assets" message in path order, about the meshes among `paths` it has not
// been told about since the last snapshot, take-over or start. Empty paths and repeats are ignored.
void _send_assets(const std::vector<std::string>& paths);
// One warning per actor for the life of the link state: its record could not be built.
void _bad_actor(const std::string& aid, const std::string& error);

}  // namespace corvane_editor
