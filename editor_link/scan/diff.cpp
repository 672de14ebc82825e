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

// Whether member `key` of the fresh record differs from what Blender holds; one Blender does not
// hold always differs.
bool changed(const KnownRecord& fresh, const KnownRecord& stored, const char* key) {
  const auto s = _kept(stored, key);
  return !s || s != _kept(fresh, key);
}

// The same for a list, which Blender reads as empty when it has none.
bool list_changed(const KnownRecord& fresh, const KnownRecord& stored, const char* key) {
  return _kept(fresh, key) != _kept(stored, key);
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
                  const KnownRecord& now, const KnownRecord& stored) {
  if (kind == "mesh") {
    if (!changed(now, stored, "asset")) return;
    const std::string asset = fresh.at("asset").get<std::string>();
    _send_assets({asset});
    _send(Json{{"t", "set_mesh"}, {"id", aid}, {"asset", asset}});
    return;
  }
  static constexpr std::pair<const char*, const char*> PROPS[] = {{"light", "light"}, {"camera", "cam"}, {"text", "text"}};
  for (const auto& [k, key] : PROPS) {
    if (kind != k) continue;
    if (fresh.contains(key) && changed(now, stored, key))
      _send(Json{{"t", "props"}, {"id", aid}, {key, fresh.at(key)}});
    return;
  }
  if (kind == "group" && changed(now, stored, "sig")) {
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
  const Json fresh = _info(a, aid, false, props);
  known.actor = a;
  const KnownRecord stored = known.rec;  // replaced only at the end, once everything went out
  KnownRecord now = _record_digests(fresh);
  // A diff that did not read the settings keeps what Blender last got, for the next one that does.
  for (const char* key : {"light", "cam", "text"})
    if (!fresh.contains(key))
      if (const auto d = _kept(stored, key)) _keep_digest(now, key, *d);
  if (now == stored) return;  // most actors have not changed since the last pass

  if (changed(now, stored, "xf")) s.xf_out[aid] = fresh.at("xf");

  const Json& kind = fresh.at("kind");
  if (kind.is_string()) {
    const std::string k = kind.get<std::string>();
    diff_content(aid, a, k, fresh, now, stored);
    if (k == "mesh" && list_changed(now, stored, "mats"))
      _send(Json{{"t", "mats"}, {"id", aid}, {"mats", list_or_empty(fresh, "mats")}});
  }

  if (changed(now, stored, "label") || changed(now, stored, "folder"))
    _send(Json{{"t", "rename"}, {"id", aid}, {"label", fresh.at("label")}, {"folder", fresh.at("folder")}});
  if (list_changed(now, stored, "tags"))
    _send(Json{{"t", "tags"}, {"id", aid}, {"tags", list_or_empty(fresh, "tags")}});

  known.rec = now;
}

}  // namespace corvane_editor
