#pragma once
// What Blender holds: the known actors with the records Blender has for them, the mesh assets it
// has been told about, and the actors left out of its copy with a warning.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "editor_link/scene/scene_state.hpp"

namespace corvane_editor {

// Remembers `inf` as the record Blender holds for `aid`; replaces any entry.
void _remember(std::string aid, const ActorRef& a, const corvane::Json& inf);
void _remember(std::string aid, const ActorRef& a, const KnownRecord& rec);

// A record as `known` keeps it: a digest of the encoded text of each member that the sweep compares
// or an edit from Blender sets ("label", "folder", "xf", "tags", "mats", "phys", and the one member
// only the actor's kind has: "asset", "sig", "light", "cam" or "text"). A member that is an empty
// list is kept as none: Blender reads both alike. Nothing else of the record is read again.
KnownRecord _record_digests(const corvane::Json& rec);
// Keeps member `key` of a record from its encoded value; a key `known` does not keep is passed over.
void _keep_encoded(KnownRecord& rec, std::string_view key, std::string_view encoded);
void _keep(KnownRecord& rec, std::string_view key, const corvane::Json& value);
// Keeps member `key` as the digest another record kept of it.
void _keep_digest(KnownRecord& rec, std::string_view key, std::uint64_t digest);
// The digest `rec` keeps of member `key`, if it keeps one.
std::optional<std::uint64_t> _kept(const KnownRecord& rec, std::string_view key);
// Whether `rec` keeps `value` as its member `key` (an empty list: that it keeps none).
bool _known_holds(const KnownRecord& rec, std::string_view key, const corvane::Json& value);
// Sets one member of the record kept for `aid` (a drag sets the transform of every dragged actor
// in every frame); false when the actor is not known.
bool _set_known(const std::string& aid, std::string_view key, const corvane::Json& value);
// Tells Blender, in one "assets" message in path order, about the meshes among `paths` it has not
// been told about since the last snapshot, take-over or start. Empty paths and repeats are ignored.
void _send_assets(const std::vector<std::string>& paths);
// One warning per actor for the life of the link state: its record could not be built.
void _bad_actor(const std::string& aid, const std::string& error);

}  // namespace corvane_editor
