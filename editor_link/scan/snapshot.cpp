#include "editor_link/scan/snapshot.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/codec.hpp"
#include "common/keyed_hash.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/integration/cam_state.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/dispatch.hpp"
#include "editor_link/link/guard.hpp"
#include "editor_link/link/limits.hpp"
#include "editor_link/log.hpp"
#include "editor_link/scene/info.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scan/sweep.hpp"
#include "editor_link/scene/editor_access.hpp"
#include "editor_link/scene/tags.hpp"
#include "headless/world_partition.hpp"

namespace corvane_editor {

using corvane::Json;

// A snapshot under way, in phases; each phase a walk in steps of one actor's share of the work or
// less, taken up where the last frame's budget ran out.
struct SnapshotBuild {
  enum class Phase { walk, release, have, unloaded, gone, tidy, send };
  Phase phase = Phase::walk;
  std::string world, level;
  std::string text;                      // the message as far as it is written
  std::string bound_before;              // the link's binding before it: a failure goes back to it
  std::optional<std::string> asked_by;   // the type of the message that asked for it
  bool fresh = true;                     // started in this frame, which has had its share
  // What the last snapshot left, let go an entry per actor walked and the rest after the walk: a
  // million entries take tens of milliseconds to free, and freed all before the walk, hundreds
  // more when the allocator next gathers its small free blocks.
  decltype(Session::known) old_known;
  std::vector<ActorRef> old_order;
  // walk: the level's actors as the editor gave them; the listed ones move to the front, in order,
  // and become the sweep's order
  std::vector<ActorRef> actors;
  std::size_t at = 0, listed = 0;
  std::vector<std::string> assets, rec_assets;  // the meshes the records name, each once: most
  corvane::TextSet named;                       // actors share a few meshes
  std::map<std::string, int, std::less<>> counts;  // records by kind, for the log
  // have: Blender's list when it gave one, and the level's live actors that `known` does not
  // answer for (out of scope, not linkable, or their record failed): only these are searched for
  std::optional<Json> have;
  corvane::TextSet unknown;  // keyed, as every table of ids and paths here: Blender names them
  std::string prefix;
  std::size_t have_at = 0;
  std::vector<std::size_t> cands;  // positions in `have` of the ids that look gone
  // unloaded: the actors World Partition has merely unloaded are not gone
  bool descs_read = false;
  std::vector<unreal::WorldPartitionActorDesc> descs;
  std::size_t desc_at = 0;
  corvane::TextSet unloaded;
  std::size_t cand_at = 0;
  bool gone_open = false;
  // leaving: how much of the message's block is still backed by memory, from its start
  std::optional<std::size_t> text_backed;
};

namespace {

// Past this length, moving a snapshot message behind what is queued costs more than a flush.
constexpr std::size_t SNAPSHOT_ALONE_BYTES = std::size_t(1) << 20;

// The package part of a world's path (before its first "."): the ids of that level's actors start
// with it. Without `world`, the bound level's; the editor's when that is empty.
std::string package_of(const std::optional<std::string>& world) {
  std::string w = world ? *world : state().world;
  if (w.empty()) w = _world_name();
  return w.substr(0, w.find('.'));
}

bool in_package(const std::string& aid, const std::string& prefix) {
  return std::string_view(aid).substr(0, aid.find('.')) == prefix;
}

const std::string& link_id(const Json& id) {
  if (!id.is_string()) throw corvane::Error(std::string("a link id must be a text, not ") + corvane::py_type_name(id));
  return id.get_ref<const std::string&>();
}

// World Partition's descriptors; none when they cannot be read.
std::vector<unreal::WorldPartitionActorDesc> actor_descs() {
  try {
    return unreal::WorldPartitionBlueprintLibrary::get_actor_descs();
  } catch (const std::exception&) {
    return {};
  }
}

// Whether a key goes into the message as it is, between quotes (the link's own names all do).
bool plain_key(std::string_view k) {
  for (const char c : k)
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80)
      return false;
  return true;
}

// Writes an actor's record into the message member by member as _info makes them, as encoding
// the whole record would, and keeps what `known` and the snapshot need of it: the digests of its
// members as the message has them, its kind and the meshes it names.
class RecordWriter final : public InfoSink {
 public:
  RecordWriter(std::string& text, std::vector<std::string>& assets)
      : text_(text), assets_(assets), start_(text.size()) {}
  void member(const char* key, Json&& value) override {
    const std::size_t at = open(key);
    corvane::encode_to(text_, value);
    _keep_encoded(kept_, key, std::string_view(text_).substr(at));
    if (std::string_view(key) == "kind") kind_ = value.is_string() ? value.get<std::string>() : corvane::py_str(value);
    _member_assets(key, value, kind_ == "skel", assets_);
  }
  void text_member(const char* key, std::string&& text) override { text_member(key, std::as_const(text)); }
  void text_member(const char* key, const std::string& text) override {
    const std::size_t at = open(key);
    corvane::encode_text_to(text_, text);
    _keep_encoded(kept_, key, std::string_view(text_).substr(at));
    const std::string_view k(key);
    if (k == "kind") kind_ = text;
    if (k == "asset" && !text.empty()) _member_assets(key, Json(text), kind_ == "skel", assets_);
  }
  // The record closed; what `known` keeps of it.
  const KnownRecord& finish() {
    text_ += text_.size() == start_ ? "{}" : "}";
    return kept_;
  }
  // A record that failed half-way leaves nothing in the message.
  void undo() { text_.resize(start_); }
  const std::string& kind() const { return kind_; }

 private:
  std::string& text_;
  std::vector<std::string>& assets_;
  const std::size_t start_;
  KnownRecord kept_;
  std::string kind_ = "None";  // a record without one counts under Python's name for nothing

  // Writes the member's key; returns where its value starts.
  std::size_t open(const char* key) {
    text_ += text_.size() == start_ ? '{' : ',';
    if (plain_key(key))
      text_.append(1, '"').append(key).append(1, '"');
    else
      corvane::encode_to(text_, Json(key));
    text_ += ':';
    return text_.size();
  }
};

// Lets one entry of a container go.
template <class C>
void let_one_go(C& c) {
  if (c.empty()) return;
  if constexpr (requires { c.pop_back(); })
    c.pop_back();
  else
    c.erase(c.begin());
}

// Lets a container go one entry per step; false when the budget ran out first.
template <class C>
bool let_go(C& c, double deadline) {
  while (!c.empty()) {
    if (!_budget_step(deadline)) return false;
    let_one_go(c);
  }
  C().swap(c);
  return true;
}

// Gives the pages of a large text back a slice per step, from its end, then the text itself:
// freeing hundreds of megabytes at once takes tens of milliseconds. Its whole block counts, the
// room past what was written too (a block used before is warm there). False when the budget ran out.
bool let_go_text(std::string& text, std::optional<std::size_t>& backed, double deadline) {
  constexpr std::size_t kSlice = std::size_t(4) << 20;
  constexpr std::uintptr_t kPage = 4096;
  if (!backed) backed = text.capacity();
  while (*backed > kSlice) {
    if (!_budget_step(deadline)) return false;
    const std::size_t keep = *backed - kSlice;
    // Whole pages only, and never the one where the block starts (the allocator's own header may
    // share it): the text is never read again.
    const auto from = (reinterpret_cast<std::uintptr_t>(text.data() + keep) + kPage - 1) & ~(kPage - 1);
    const auto to = reinterpret_cast<std::uintptr_t>(text.data() + *backed) & ~(kPage - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    backed = keep;
  }
  std::string().swap(text);
  return true;
}

// What comes first and cannot be split: the editor's list of the level's actors, and room for the
// whole message. Everything large is asked for before the old records are let go (a large block
// asked for after a hundred thousand small ones were freed costs the allocator a sweep over all of
// them), and the link is bound to the level: the frame step then treats a switch to another level
// while the snapshot is built like any other, with a new snapshot.
void begin(S& s, SnapshotBuild& b) {
  b.world = _world_name();
  s.sent_assets.clear();
  s.grass = Json::object();
  _scope_center();

  const auto dot = b.world.rfind('.');
  b.level = b.world.empty() ? std::string() : b.world.substr(dot == std::string::npos ? 0 : dot + 1);
  // The message is written as it is built: each record is encoded once, and its digests are what
  // `known` keeps. A large level is neither copied nor held as trees.
  std::string head = R"({"t":"snapshot","level":)";
  corvane::encode_to(head, Json(b.level));
  head += R"(,"world":)";
  corvane::encode_to(head, Json(b.world));
  head += R"(,"actors":[)";

  b.actors = _eas().get_all_level_actors();
  // Room for typical records and for every id of Blender's list up front: growing by doubling would
  // copy the text again and again, and room never written costs no memory. It is the room of the
  // last large message when that was given back, already in memory.
  std::size_t room = head.size() + b.actors.size() * 640 + 16;
  if (b.have) {
    b.prefix = package_of(b.world);
    for (const auto& id : *b.have) room += (id.is_string() ? id.get_ref<const std::string&>().size() : 16) + 3;
  }
  b.text = corvane::take_room(room);
  b.text += head;

  b.old_known.swap(s.known);
  s.known.reserve(b.actors.size());
  b.old_order.swap(s.scan_ids);
  s.scan_i = 0;
  s.pass_end.reset();  // an end of pass under way listed the level as it was before
  s.world = b.world;
}

// The records, written as the level is walked (see _list_actors): each id is made once and moves
// into `known`. An actor deleted since the level was taken is passed over: it is gone.
bool walk(SnapshotBuild& b, double deadline) {
  while (b.at < b.actors.size()) {
    if (!_budget_step(deadline)) return false;
    let_one_go(b.old_known);
    ActorRef a = std::move(b.actors[b.at++]);
    if (!_is_alive(a)) continue;
    std::string aid = a->get_path_name();
    if (!_is_listed(aid, a)) {
      if (b.have) b.unknown.insert(std::move(aid));
      continue;
    }
    // The last snapshot's order lists the same actors in the same order while the level is
    // unchanged: its handle is let go while the actor is still warm.
    if (b.listed < b.old_order.size()) b.old_order[b.listed] = {};
    b.actors[b.listed++] = a;
    const bool first = b.text.back() == '[';
    if (!first) b.text += ',';
    b.rec_assets.clear();
    RecordWriter rec(b.text, b.rec_assets);
    try {
      _info_to(rec, a, aid);
    } catch (const std::exception& e) {
      rec.undo();
      if (!first) b.text.pop_back();
      _bad_actor(aid, e.what());
      if (b.have) b.unknown.insert(std::move(aid));
      continue;
    }
    const KnownRecord& kept = rec.finish();
    for (auto& p : b.rec_assets)
      if (b.named.insert(p).second) b.assets.push_back(std::move(p));
    if (auto n = b.counts.find(rec.kind()); n != b.counts.end())
      ++n->second;
    else
      b.counts.emplace(rec.kind(), 1);
    _remember(std::move(aid), a, kept);
  }
  b.text += ']';
  b.actors.resize(b.listed);
  return true;
}

// The ids of Blender's list that look gone: not known (listed), of this level's package, and not
// found alive. Known actors answer for themselves; only ids of live actors the walk left out are
// searched for in the editor.
bool match_have(S& s, SnapshotBuild& b, double deadline) {
  HaveWork& work = have_work();
  const auto& ids = b.have->get_ref<const Json::array_t&>();
  while (b.have_at < ids.size()) {
    if (!_budget_step(deadline)) return false;
    const std::string& aid = link_id(ids[b.have_at++]);
    ++work.lookups;
    if (s.known.count(aid) || !in_package(aid, b.prefix)) continue;
    ++work.lookups;
    if (b.unknown.count(aid)) {
      ++work.searches;
      if (!_find_actor(aid).is_none()) continue;
    }
    b.cands.push_back(b.have_at - 1);
  }
  return true;
}

bool read_unloaded(SnapshotBuild& b, double deadline) {
  if (!b.descs_read) {
    b.descs = actor_descs();
    b.descs_read = true;
  }
  while (b.desc_at < b.descs.size()) {
    if (!_budget_step(deadline)) return false;
    b.unloaded.insert(std::move(b.descs[b.desc_at++].actor_path));
  }
  return true;
}

// The gone ids go into the message one by one, into the room kept for them.
bool write_gone(SnapshotBuild& b, double deadline) {
  HaveWork& work = have_work();
  const auto& ids = b.have->get_ref<const Json::array_t&>();
  if (!b.gone_open) {
    b.text += R"(,"gone":[)";
    b.gone_open = true;
  }
  while (b.cand_at < b.cands.size()) {
    if (!_budget_step(deadline)) return false;
    const Json& id = ids[b.cands[b.cand_at++]];
    ++work.lookups;
    if (b.unloaded.count(id.get_ref<const std::string&>())) continue;
    if (b.text.back() != '[') b.text += ',';
    corvane::encode_to(b.text, id);
  }
  b.text += ']';
  return true;
}

bool tidy(SnapshotBuild& b, double deadline) {
  if (b.have && !let_go(b.have->get_ref<Json::array_t&>(), deadline)) return false;
  return let_go(b.unknown, deadline) && let_go(b.descs, deadline) && let_go(b.unloaded, deadline) &&
         let_go(b.named, deadline);
}

void send(S& s, SnapshotBuild& b) {
  b.text += '}';
  s.scan_ids = std::move(b.actors);
  _send_assets(b.assets);  // any "assets" message goes out right before the snapshot
  // What is queued (the "assets" message) is written out first where the socket takes it: the
  // message then takes the connection's empty queue as it is, instead of being moved behind it.
  if (s.conn && b.text.size() > SNAPSHOT_ALONE_BYTES) s.conn->flush();
  _send_line(std::move(b.text));
  std::string summary;
  for (const auto& [k, n] : b.counts) summary += (summary.empty() ? "" : ", ") + std::to_string(n) + " " + k;
  if (summary.empty()) summary = "nothing";
  _log("snapshot: " + summary + ", " + std::to_string(s.sent_assets.size()) + " meshes (" + b.level + ")");
}

// Builds until the budget runs out; true once the snapshot is sent.
bool build(S& s, SnapshotBuild& b, double deadline) {
  using Phase = SnapshotBuild::Phase;
  if (b.phase == Phase::walk) {
    if (!walk(b, deadline)) return false;
    b.phase = Phase::release;
  }
  if (b.phase == Phase::release) {
    if (!let_go(b.old_known, deadline) || !let_go(b.old_order, deadline)) return false;
    b.phase = b.have ? Phase::have : Phase::tidy;
  }
  // A failure while the gone ids are worked out costs the message its gone list, not the snapshot.
  try {
    if (b.phase == Phase::have) {
      if (!match_have(s, b, deadline)) return false;
      b.phase = b.cands.empty() ? Phase::gone : Phase::unloaded;
    }
    if (b.phase == Phase::unloaded) {
      if (!read_unloaded(b, deadline)) return false;
      b.phase = Phase::gone;
    }
  } catch (const std::exception& e) {
    _warn(std::string("which linked actors are gone: ") + e.what());
    b.phase = Phase::tidy;  // the message goes without its gone list
  }
  if (b.phase == Phase::gone) {
    if (!write_gone(b, deadline)) return false;
    b.phase = Phase::tidy;
  }
  if (b.phase == Phase::tidy) {
    if (!tidy(b, deadline)) return false;
    b.phase = Phase::send;
  }
  send(s, b);
  return true;
}

// A snapshot that failed leaves nothing known (Blender is sent nothing of it) and the link bound
// where it was, so that the frame step tries a level switch again.
void fail(S& s, const SnapshotBuild& b) {
  s.known.clear();
  s.world = b.bound_before;
  s.snapshot.reset();
}

}  // namespace

HaveWork& have_work() {
  static HaveWork w;
  return w;
}

void _snapshot() {
  S& s = state();
  const double deadline = corvane::clock::now() + SNAPSHOT_BUDGET_S;
  auto b = std::make_shared<SnapshotBuild>();
  std::shared_ptr<SnapshotBuild> old = std::move(s.snapshot);
  b->bound_before = old ? old->bound_before : s.world;
  b->asked_by = _serving();
  if (s.client_have) {
    if (s.client_have->is_array()) b->have = std::move(*s.client_have);
    s.client_have.reset();
  } else if (old && old->have && old->phase < SnapshotBuild::Phase::tidy) {
    b->have = std::move(old->have);  // the snapshot it was given for never went out
  }
  old.reset();
  s.snapshot = b;
  try {
    begin(s, *b);
    if (build(s, *b, deadline)) s.snapshot.reset();
  } catch (...) {
    fail(s, *b);
    throw;
  }
}

void _snapshot_step(double budget_s) {
  S& s = state();
  const std::shared_ptr<SnapshotBuild> b = s.snapshot;
  if (!b) return;
  if (!s.conn || s.conn->closed) {  // nobody to send it to
    s.world = b->bound_before;
    s.leaving_snapshots.push_back(std::move(s.snapshot));
    return;
  }
  if (std::exchange(b->fresh, false)) return;
  const double deadline = corvane::clock::now() + budget_s;
  try {
    if (build(s, *b, deadline)) s.snapshot.reset();
  } catch (...) {
    fail(s, *b);
    if (!b->asked_by) throw;
    _answer_failure(*b->asked_by, current_error_text());
  }
}

void _snapshot_let_go(double deadline) {
  auto& leaving = state().leaving_snapshots;
  while (!leaving.empty()) {
    SnapshotBuild& b = *leaving.back();
    // Blender's list is freed with the other messages done with, the message's block a slice at
    // a time, the rest an entry at a time.
    if (b.have) {
      corvane::dispose(std::move(*b.have));
      b.have.reset();
    }
    if (!(let_go_text(b.text, b.text_backed, deadline) && let_go(b.old_known, deadline) && let_go(b.old_order, deadline) && let_go(b.actors, deadline) &&
          let_go(b.assets, deadline) && let_go(b.rec_assets, deadline) && let_go(b.named, deadline) &&
          let_go(b.unknown, deadline) && let_go(b.descs, deadline) && let_go(b.unloaded, deadline) &&
          let_go(b.counts, deadline)))
      return;
    leaving.pop_back();
  }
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
  corvane::TextViewSet listed;
  listed.reserve(actors.size());
  for (const auto& [aid, a] : actors) listed.insert(aid);
  const std::string prefix = package_of(world);
  std::vector<const Json*> cands;
  for (const auto& id : have) {
    const std::string& aid = link_id(id);
    if (!listed.count(aid) && in_package(aid, prefix) && _find_actor(aid).is_none()) cands.push_back(&id);
  }
  Json out = Json::array();
  if (cands.empty()) return out;
  corvane::TextSet unloaded;
  for (auto& d : actor_descs()) unloaded.insert(std::move(d.actor_path));
  for (const Json* c : cands)
    if (!unloaded.count(c->get_ref<const std::string&>())) out.push_back(*c);
  return out;
}

void _h_resync(const Json& m) {
  Json have = _take_member(m, "have");  // Blender's list can hold a million ids
  state().client_have = have.is_array() ? std::move(have) : Json();
  _snapshot();
}

}  // namespace corvane_editor
