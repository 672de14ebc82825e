/*
 * Converts actor tags to and from texts, and collects the asset paths that a list of actor records
 * names. _set_tags validates through _tag_texts before writing. _info_assets runs each record
 * through _record_assets, which hands its "asset" and "comps" members to _member_assets.
 */
#include "editor_link/scene/tags.hpp"

#include <nlohmann/json.hpp>

#include "common/pyvalue.hpp"

namespace corvane_editor {

std::vector<std::string> _tags_of(const ActorRef& actor) {
  try {
    std::vector<std::string> out;
    for (const auto& t : actor->get_editor_property<std::vector<unreal::Name>>("tags")) {
      std::string s = t.to_string();
      // Empty names and the text "None" are dropped.
      if (!s.empty() && s != "None") out.push_back(std::move(s));
    }
    return out;
  } catch (const corvane::Error&) {
    // A tags property that cannot be read yields an empty list rather than an error.
    return {};
  }
}

std::vector<std::string> _tag_texts(const corvane::Json& tags) {
  if (tags.is_null()) return {};
  if (!tags.is_array()) throw corvane::Error("tags must be a list");
  std::vector<std::string> texts;
  for (const auto& t : tags) {
    // Entries that corvane::truthy counts false are skipped before the type check, so they never
    // raise: [null, "a"] gives ["a"].
    if (!corvane::truthy(t)) continue;
    if (!t.is_string()) throw corvane::Error("a tag must be a text");
    texts.push_back(t.get<std::string>());
  }
  return texts;
}

void _set_tags(const ActorRef& actor, const corvane::Json& tags) {
  if (tags.is_null()) return;
  std::vector<unreal::Name> names;
  for (const auto& t : _tag_texts(tags)) names.emplace_back(t);
  // The whole tag list is replaced; an empty list clears it.
  actor->set_editor_property("tags", std::move(names));
}

namespace {
std::string_view text_of(const corvane::Json& r, const char* key) {
  auto it = r.find(key);
  // A missing or non-text member gives an empty view; the view points into `r` and is valid only
  // while `r` lives.
  return it != r.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>()) : std::string_view();
}
}  // namespace

void _member_assets(std::string_view key, const corvane::Json& value, bool skel, std::vector<std::string>& out) {
  if (key == "asset") {
    // A "skel" record's own asset is not collected, but its components' assets still are.
    if (!skel && value.is_string() && !value.get_ref<const std::string&>().empty())
      out.push_back(value.get_ref<const std::string&>());
  } else if (key == "comps" && value.is_array()) {
    for (const auto& comp : value) {
      // A "comps" value that is not a list is ignored, while a non-map entry inside one raises.
      if (!comp.is_object()) throw corvane::Error("a component record must be a map");
      if (const std::string_view a = text_of(comp, "asset"); !a.empty()) out.emplace_back(a);
    }
  }
}

void _record_assets(const corvane::Json& rec, std::vector<std::string>& out) {
  if (!rec.is_object()) throw corvane::Error("an actor record must be a map");
  const bool skel = text_of(rec, "kind") == "skel";
  // "asset" is handled before "comps", so each record's paths come out in that order; duplicates
  // are kept.
  for (const char* key : {"asset", "comps"})
    if (auto it = rec.find(key); it != rec.end()) _member_assets(key, *it, skel, out);
}

std::vector<std::string> _info_assets(const corvane::Json& infos) {
  std::vector<std::string> out;
  for (const auto& rec : infos) _record_assets(rec, out);
  return out;
}

}  // namespace corvane_editor
