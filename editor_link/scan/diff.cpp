#include "editor_link/scan/diff.hpp"

#include <nlohmann/json.hpp>

#include "common/codec.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scene/groups.hpp"
#include "editor_link/scene/info.hpp"
#include "editor_link/scene/tags.hpp"

namespace corvane_editor {

using corvane::Json;

namespace {

// The member `key` of a record, or an empty list when it has none (absent overrides and tags).
const Json& list_or_empty(const Json& r, const char* key) {
  static const Json empty = Json::array();
  auto it = r.find(key);
  return it == r.end() ? empty : *it;
}

// Whether `fresh[key]` differs from `stored[key]`; a stored record without it always differs.
bool changed(const Json& fresh, const Json& stored, const char* key) {
  auto s = stored.find(key);
  return s == stored.end() || !corvane::deep_equal(fresh.at(key), *s);
}

void add_new(const std::string& aid, const ActorRef& a) {
  Json rec = _info(a, aid);
  if (rec["kind"].is_null()) return;
  _remember(aid, a, rec);
  _send_assets(_info_assets(Json::array({rec})));
  _send(Json{{"t", "add"}, {"actor", std::move(rec)}});
}

// Step by kind: the one message about what the actor shows (its mesh, its settings, its parts).
void diff_content(const std::string& aid, const ActorRef& a, const std::string& kind, const Json& fresh,
                  const Json& stored) {
  if (kind == "mesh") {
    if (!changed(fresh, stored, "asset")) return;
    const std::string asset = fresh.at("asset").get<std::string>();
    _send_assets({asset});
    _send(Json{{"t", "set_mesh"}, {"id", aid}, {"asset", asset}});
    return;
  }
  static constexpr std::pair<const char*, const char*> PROPS[] = {{"light", "light"}, {"camera", "cam"}, {"text", "text"}};
  for (const auto& [k, key] : PROPS) {
    if (kind != k) continue;
    if (fresh.contains(key) && changed(fresh, stored, key))
      _send(Json{{"t", "props"}, {"id", aid}, {key, fresh.at(key)}});
    return;
  }
  if (kind == "group" && changed(fresh, stored, "sig")) {
    Json comps = _group_comps(a);
    std::vector<std::string> paths;
    for (const auto& c : comps)
      if (auto p = c.find("asset"); p != c.end() && p->is_string() && !p->get<std::string>().empty())
        paths.push_back(p->get<std::string>());
    _send_assets(paths);
    _send(Json{{"t", "group"}, {"id", aid}, {"comps", std::move(comps)}});
  }
}

}  // namespace

void _diff_actor(const std::string& aid, const ActorRef& a, bool props) {
  S& s = state();
  auto entry = s.known.find(aid);
  if (entry == s.known.end()) return add_new(aid, a);

  // The entry itself, not the iterator: what is sent on the way may add to `known` and rehash it.
  KnownActor& known = entry->second;
  Json fresh = _info(a, aid, false, props);
  known.actor = a;
  // Most actors have not changed since the last pass: their record reads as the kept text.
  std::string fresh_text = _record_text(std::move(fresh));
  if (fresh_text == known.rec) return;
  fresh = corvane::decode(fresh_text);
  const Json stored = _known_record(known);  // replaced only at the end, once everything went out

  if (changed(fresh, stored, "xf")) s.xf_out[aid] = fresh.at("xf");

  const Json& kind = fresh.at("kind");
  if (kind.is_string()) {
    const std::string k = kind.get<std::string>();
    diff_content(aid, a, k, fresh, stored);
    if (k == "mesh" && !corvane::deep_equal(list_or_empty(fresh, "mats"), list_or_empty(stored, "mats")))
      _send(Json{{"t", "mats"}, {"id", aid}, {"mats", list_or_empty(fresh, "mats")}});
  }
  // A diff that did not read the settings keeps what Blender last got, for the next one that does.
  bool carried = false;
  for (const char* key : {"light", "cam", "text"})
    if (stored.contains(key) && !fresh.contains(key)) {
      fresh[key] = stored.at(key);
      carried = true;
    }

  if (changed(fresh, stored, "label") || changed(fresh, stored, "folder"))
    _send(Json{{"t", "rename"}, {"id", aid}, {"label", fresh.at("label")}, {"folder", fresh.at("folder")}});
  if (!corvane::deep_equal(list_or_empty(fresh, "tags"), list_or_empty(stored, "tags")))
    _send(Json{{"t", "tags"}, {"id", aid}, {"tags", list_or_empty(fresh, "tags")}});

  known.rec = carried ? _record_text(std::move(fresh)) : std::move(fresh_text);
}

}  // namespace corvane_editor
