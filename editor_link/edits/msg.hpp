#pragma once
// Reading the keys of an edit message from Blender: required keys, optional texts, actor ids.
#include <optional>
#include <string>

#include "common/json.hpp"
#include "editor_link/scene/scene_state.hpp"

namespace corvane_editor {

// The value under `key`; raises corvane::Error naming the key when the message lacks it.
const corvane::Json& need(const corvane::Json& m, const char* key);
// The text under `key`: `fallback` when the key is missing or null; raises for any other non-text.
std::string text_or(const corvane::Json& m, const char* key, const std::string& fallback = {});
// The text under `key`, or nothing when the key is missing or null; raises for any other non-text.
std::optional<std::string> opt_text(const corvane::Json& m, const char* key);
// Raises for what cannot be an actor id at all: a list or a map.
void check_id(const corvane::Json& id);
// The live actor an id names, or an empty handle. An id that is no text names no actor; a list or
// a map cannot be an id at all and raises (check_id).
ActorRef find_by_id(const corvane::Json& id);
// Landscapes, their proxies and the foliage actor: never moved, duplicated or deleted from Blender.
bool is_land_or_foliage(const ActorRef& a);

}  // namespace corvane_editor
