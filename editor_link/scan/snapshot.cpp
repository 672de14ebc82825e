#include "editor_link/scan/snapshot.hpp"

#include <iterator>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "common/codec.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/integration/cam_state.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/dispatch.hpp"
#include "editor_link/log.hpp"
#include "editor_link/scene/info.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scene/editor_access.hpp"
#include "editor_link/scene/tags.hpp"
#include "headless/world_partition.hpp"

namespace corvane_editor {

using corvane::Json;

namespace {
using Listed = std::unordered_set<std::string_view>;

// Views of `ids`, which must outlive the set and stay unchanged while it is used.
Listed listed_set(const std::vector<std::string>& ids) {
  Listed listed;
  listed.reserve(ids.size());
  for (const auto& aid : ids) listed.insert(aid);
  return listed;
}

// Takes the gone ids out of `have` (moved, not copied: the list can hold a million of them).
Json gone_among(Json& have, const Listed& listed, const std::optional<std::string>& world) {
  HaveWork& work = have_work();
  std::string w = world ? *world : state().world;
  if (w.empty()) w = _world_name();
  const std::string prefix = w.substr(0, w.find('.'));
  // Hash sets throughout: Blender's list can hold a million ids and is matched in one pass.
  // Every actor the level holds, listed or not, built on the first id that needs it: an id outside
  // it cannot be a live actor, so only ids inside it need the (slower) search by path.
  std::optional<std::unordered_set<std::string>> in_level;

  // Pointers into `have`: the candidates move into the answer at the end.
  std::vector<Json*> cands;
  for (auto& id : have) {
    if (!id.is_string()) throw corvane::Error(std::string("a link id must be a text, not ") + corvane::py_type_name(id));
    const std::string& aid = id.get_ref<const std::string&>();
    ++work.lookups;
    if (listed.count(aid)) continue;
    if (std::string_view(aid).substr(0, aid.find('.')) != prefix) continue;
    if (!in_level) {
      in_level.emplace();
      for (const ActorRef& a : _eas().get_all_level_actors()) in_level->insert(a->get_path_name());
    }
    ++work.lookups;
    if (in_level->count(aid)) {
      ++work.searches;
      if (!_find_actor(aid).is_none()) continue;
    }
    cands.push_back(&id);
  }
  Json out = Json::array();
  if (cands.empty()) return out;
  std::unordered_set<std::string> unloaded;
  try {
    for (const auto& d : unreal::WorldPartitionBlueprintLibrary::get_actor_descs()) unloaded.insert(d.actor_path);
  } catch (const std::exception&) {
    unloaded.clear();
  }
  out.get_ref<Json::array_t&>().reserve(cands.size());
  for (Json* c : cands) {
    ++work.lookups;
    if (!unloaded.count(c->get_ref<const std::string&>())) out.push_back(std::move(*c));
  }
  return out;
}

// Appends `rec` to the message and returns the text `known` keeps of it, each member encoded once:
// the kept text is the message's record without its "id" and "comps".
std::string write_record(std::string& text, Json& rec) {
  auto* o = rec.get_ptr<Json::object_t*>();
  auto comps = o ? o->find("comps") : Json::object_t::iterator();
  if (!o || o->empty() || o->begin()->first != "id" || (comps != o->end() && std::next(comps) != o->end())) {
    corvane::encode_to(text, rec);
    return _record_text(std::move(rec));
  }
  Json id = std::move(o->begin()->second);
  o->erase(o->begin());
  Json parts;
  const bool has_comps = !o->empty() && o->back().first == "comps";
  if (has_comps) {
    parts = std::move(o->back().second);
    o->erase(std::prev(o->end()));
  }
  std::string kept;
  corvane::encode_to(kept, rec);
  text += R"({"id":)";
  corvane::encode_to(text, id);
  if (kept.size() > 2) {
    text += ',';
    text.append(kept, 1, kept.size() - 2);
  }
  if (has_comps) {
    text += R"(,"comps":)";
    corvane::encode_to(text, parts);
  }
  text += '}';
  return kept;
}

// Appends the list of ids `ids` to the message. A million of them is 50 MB: encoded whole, the list
// would be written into the writer's block and copied over, and the message would outgrow its room
// and be copied once more.
void append_list(std::string& text, const Json& ids) {
  std::size_t room = 2;
  for (const auto& id : ids) room += (id.is_string() ? id.get_ref<const std::string&>().size() : 16) + 3;
  text.reserve(text.size() + room + 2);
  text += '[';
  bool first = true;
  for (const auto& id : ids) {
    if (!first) text += ',';
    first = false;
    corvane::encode_to(text, id);
  }
  text += ']';
}
}  // namespace

HaveWork& have_work() {
  static HaveWork w;
  return w;
}

void _snapshot() {
  S& s = state();
  std::string world, level, text;
  ActorList listing;
  std::vector<std::string> ids;
  // Everything large is asked for before the old records are let go: a large block asked for
  // after a hundred thousand small ones were freed costs the allocator a sweep over all of them.
  // A failure on the way still leaves nothing known.
  try {
    world = _world_name();
    s.sent_assets.clear();
    s.grass = Json::object();
    _scope_center();

    const auto dot = world.rfind('.');
    level = world.empty() ? std::string() : world.substr(dot == std::string::npos ? 0 : dot + 1);
    // The message is written as it is built: each record is encoded once, and its text is what
    // `known` keeps. A large level is neither copied nor held as trees.
    text = R"({"t":"snapshot","level":)";
    corvane::encode_to(text, Json(level));
    text += R"(,"world":)";
    corvane::encode_to(text, Json(world));
    text += R"(,"actors":[)";

    listing = _list_actors();
    // Room for typical records up front: growing by doubling would copy the text again and again,
    // and room never written costs no memory. It is the room of the last large message when that
    // was given back, already in memory.
    std::string room = corvane::take_room(text.size() + listing.size() * 640);
    room += text;
    text.swap(room);
    ids.reserve(listing.size());
    s.known.reserve(listing.size());  // kept by the clearing below
  } catch (...) {
    s.known.clear();
    throw;
  }
  s.known.clear();
  s.pass_end.reset();  // an end of pass under way listed the level as it was before

  // The meshes the records name, each once: most actors share a few meshes.
  std::vector<std::string> assets, rec_assets;
  std::unordered_set<std::string> named;
  std::map<std::string, int> counts;
  bool first = true;
  for (const auto& [aid, a] : listing) {
    Json rec;
    try {
      rec = _info(a, aid);
    } catch (const std::exception& e) {
      _bad_actor(aid, e.what());
      continue;
    }
    rec_assets.clear();
    _record_assets(rec, rec_assets);
    for (auto& p : rec_assets)
      if (named.insert(p).second) assets.push_back(std::move(p));
    auto k = rec.find("kind");
    counts[k != rec.end() && k->is_string() ? k->get<std::string>() : corvane::py_str(k != rec.end() ? *k : Json())]++;
    if (!first) text += ',';
    first = false;
    _remember_text(aid, a, write_record(text, rec));
  }
  text += ']';
  // The listing is done with: its ids move into the new pass (they stay there, unchanged, while the
  // gone list below is matched against them).
  for (auto& [aid, a] : listing) ids.push_back(std::move(aid));
  ActorList().swap(listing);
  s.scan_ids = std::move(ids);
  s.scan_i = 0;

  _send_assets(assets);

  std::optional<Json> have = std::move(s.client_have);
  s.client_have.reset();
  if (have && have->is_array()) {
    try {
      const Json gone = gone_among(*have, listed_set(s.scan_ids), world);
      text += R"(,"gone":)";
      append_list(text, gone);
    } catch (const std::exception& e) {
      _warn(std::string("which linked actors are gone: ") + e.what());
    }
  }
  text += '}';
  _send_line(std::move(text));
  // Bound to the level only now that Blender has its picture: a snapshot that failed on the way
  // leaves the old binding, and the frame step tries again.
  s.world = world;

  std::string summary;
  for (const auto& [k, n] : counts) summary += (summary.empty() ? "" : ", ") + std::to_string(n) + " " + k;
  if (summary.empty()) summary = "nothing";
  _log("snapshot: " + summary + ", " + std::to_string(s.sent_assets.size()) + " meshes (" + level + ")");
}

void _scope_center() {
  Json& scope = state().scope;
  if (!scope.is_object() || scope.empty()) return;
  auto r = scope.find("radius");
  if (r == scope.end() || !r->is_number() || !(r->get<double>() > 0)) return;
  Json c = _cam_state();
  scope["center"] = c.is_array() ? Json::array({c[0], c[1], c[2]}) : Json(nullptr);
}

Json _gone_ids(const Json& have, const ActorList& actors, const std::optional<std::string>& world) {
  Listed listed;
  listed.reserve(actors.size());
  for (const auto& [aid, a] : actors) listed.insert(aid);
  Json ids = have;
  return gone_among(ids, listed, world);
}

void _h_resync(const Json& m) {
  Json have = _take_member(m, "have");  // Blender's list can hold a million ids
  state().client_have = have.is_array() ? std::move(have) : Json();
  _snapshot();
}

}  // namespace corvane_editor
