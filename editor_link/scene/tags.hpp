#pragma once
// Actor tags as texts, and the mesh assets a list of actor records refers to.
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "editor_link/scene/scene_state.hpp"

namespace corvane_editor {

std::vector<std::string> _tags_of(const ActorRef& actor);
// The non-empty entries of a tag list (none for null); raises for anything but a list of texts.
std::vector<std::string> _tag_texts(const corvane::Json& tags);
// `tags` null leaves the tags alone; otherwise a list whose non-empty entries replace them.
void _set_tags(const ActorRef& actor, const corvane::Json& tags);
std::vector<std::string> _info_assets(const corvane::Json& infos);
// The same for one record, appended to `out`.
void _record_assets(const corvane::Json& rec, std::vector<std::string>& out);
// What member `key` of a record adds to that list, `skel` when the record is of kind "skel".
void _member_assets(std::string_view key, const corvane::Json& value, bool skel, std::vector<std::string>& out);

}  // namespace corvane_editor
