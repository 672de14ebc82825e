#include "editor_link/scan/snapshot.hpp"

#include <functional>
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
// Whether the listing holds an id.
using Listed = std::function<bool(const std::string&)>;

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
    if (listed(aid)) continue;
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

// Whether a key goes into the message as it is, between quotes (the link's own names all do).
bool plain_key(std::string_view k) {
  for (const char c : k)
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80)
      return false;
  return true;
}

// Appends `rec` to the message, each member encoded once, and returns what `known` keeps of it:
// the digests of its members as the message has them.
KnownRecord write_record(std::string& text, const Json& rec) {
  KnownRecord kept;
  const auto* o = rec.get_ptr<const Json::object_t*>();
  if (!o || o->empty()) {
    corvane::encode_to(text, rec);
    return kept;
  }
  char sep = '{';
  for (const auto& [k, v] : *o) {
    text += sep;
    sep = ',';
    if (plain_key(k))
      text.append(1, '"').append(k).append(1, '"');
    else
      corvane::encode_to(text, Json(k));
    text += ':';
    const std::size_t at = text.size();
    corvane::encode_to(text, v);
    _keep_encoded(kept, k, std::string_view(text).substr(at));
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
  std::vector<ActorRef> actors;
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

    // The level is listed as the records are written (see _list_actors): each id is made once and
    // moves into `known`, and the listed actors become the sweep's order in the same vector.
    actors = _eas().get_all_level_actors();
    // Room for typical records up front: growing by doubling would copy the text again and again,
    // and room never written costs no memory. It is the room of the last large message when that
    // was given back, already in memory.
    std::string room = corvane::take_room(text.size() + actors.size() * 640);
    room += text;
    text.swap(room);
    s.known.reserve(actors.size());  // kept by the clearing below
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
  std::size_t listed = 0;
  try {
    for (ActorRef& at : actors) {
      ActorRef a = std::move(at);
      std::string aid = a->get_path_name();
      if (!_is_listed(aid, a)) continue;
      actors[listed++] = a;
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
      _remember(std::move(aid), a, write_record(text, rec));
    }
  } catch (...) {
    s.known.clear();  // Blender is sent nothing: it holds none of these records
    throw;
  }
  text += ']';
  actors.resize(listed);
  s.scan_ids = std::move(actors);
  s.scan_i = 0;

  _send_assets(assets);

  std::optional<Json> have = std::move(s.client_have);
  s.client_have.reset();
  if (have && have->is_array()) {
    try {
      // Actors whose record could not be built are listed but not known; they are found alive.
      const Json gone = gone_among(*have, [&](const std::string& aid) { return s.known.count(aid) > 0; }, world);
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
  std::unordered_set<std::string_view> ids;
  ids.reserve(actors.size());
  for (const auto& [aid, a] : actors) ids.insert(aid);
  Json left = have;
  return gone_among(left, [&](const std::string& aid) { return ids.count(aid) > 0; }, world);
}

void _h_resync(const Json& m) {
  Json have = _take_member(m, "have");  // Blender's list can hold a million ids
  state().client_have = have.is_array() ? std::move(have) : Json();
  _snapshot();
}

}  // namespace corvane_editor
