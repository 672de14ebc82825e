/*
 * Small readers that check one message value each and raise corvane::Error naming the key or type.
 * A handler can therefore turn a malformed message into a single error text.
 */
#include "editor_link/edits/msg.hpp"

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "editor_link/scene/actors.hpp"

namespace corvane_editor {

using corvane::Json;

const Json& need(const Json& m, const char* key) {
  auto it = m.find(key);
  if (it == m.end()) throw corvane::Error(std::string("the message has no \"") + key + "\"");
  return *it;
}

std::optional<std::string> opt_text(const Json& m, const char* key) {
  auto it = m.find(key);
  // Null counts as absent, so Blender may send null to mean the key was not given.
  if (it == m.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw corvane::Error(std::string("\"") + key + "\" must be a text");
  return it->get<std::string>();
}

std::string text_or(const Json& m, const char* key, const std::string& fallback) {
  return opt_text(m, key).value_or(fallback);
}

void check_id(const Json& id) {
  // Only lists and maps are rejected; numbers, booleans and null pass this check.
  if (id.is_structured()) throw corvane::Error("an actor id must be a text, not " + std::string(id.type_name()));
}

ActorRef find_by_id(const Json& id) {
  check_id(id);
  // A non-text id gives an empty handle rather than an error.
  if (!id.is_string()) return {};
  return _find_actor(id.get<std::string>());
}

bool is_land_or_foliage(const ActorRef& a) {
  // The handle must be live; the callers shown check is_none() first.
  return a->is_a<unreal::LandscapeProxy>() || a->is_a<unreal::InstancedFoliageActor>();
}

}  // namespace corvane_editor
