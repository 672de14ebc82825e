#include "editor_link/scene/tags.hpp"

#include <nlohmann/json.hpp>

#include "common/pyvalue.hpp"

namespace corvane_editor {

std::vector<std::string> _tags_of(const ActorRef& actor) {
  try {
    std::vector<std::string> out;
    for (const auto& t : actor->get_editor_property<std::vector<unreal::Name>>("tags")) {
      std::string s = t.to_string();
      if (!s.empty() && s != "None") out.push_back(std::move(s));
    }
    return out;
  } catch (const corvane::Error&) {
    return {};
  }
}

void _set_tags(const ActorRef& actor, const corvane::Json& tags) {
  if (tags.is_null()) return;
  if (!tags.is_array()) throw corvane::Error("tags must be a list");
  std::vector<unreal::Name> names;
  for (const auto& t : tags) {
    if (!corvane::truthy(t)) continue;
    if (!t.is_string()) throw corvane::Error("a tag must be a text");
    names.emplace_back(t.get<std::string>());
  }
  actor->set_editor_property("tags", std::move(names));
}

void _record_assets(const corvane::Json& rec, std::vector<std::string>& out) {
  auto text = [](const corvane::Json& r, const char* key) -> std::string {
    auto it = r.find(key);
    return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (!rec.is_object()) throw corvane::Error("an actor record must be a map");
  std::string asset = text(rec, "asset");
  if (!asset.empty() && text(rec, "kind") != "skel") out.push_back(asset);
  if (auto c = rec.find("comps"); c != rec.end() && c->is_array()) {
    for (const auto& comp : *c) {
      if (!comp.is_object()) throw corvane::Error("a component record must be a map");
      std::string a = text(comp, "asset");
      if (!a.empty()) out.push_back(a);
    }
  }
}

std::vector<std::string> _info_assets(const corvane::Json& infos) {
  std::vector<std::string> out;
  for (const auto& rec : infos) _record_assets(rec, out);
  return out;
}

}  // namespace corvane_editor
