#include "editor_link/scan/known.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <tuple>

#include <nlohmann/json.hpp>

#include "common/codec.hpp"
#include "editor_link/assets/asset_records.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/log.hpp"
#include "editor_link/scan/sweep.hpp"

namespace corvane_editor {

using corvane::Json;

namespace {
static_assert(sizeof(std::size_t) == sizeof(std::uint64_t), "member digests are 64 bits");

// The members kept in their own slots; the last slot holds whichever of OWN_KEYS the record has
// (a record has at most one: each belongs to one kind).
constexpr std::string_view SLOTS[] = {"label", "folder", "xf", "tags", "mats", "phys"};
constexpr std::string_view OWN_KEYS[] = {"asset", "sig", "light", "cam", "text"};
constexpr std::size_t OWN = std::size(SLOTS);
static_assert(OWN + 1 == std::tuple_size_v<decltype(KnownRecord::digest)>);

struct Place {
  std::size_t slot;
  std::uint64_t own;  // 1 + the index in OWN_KEYS, 0 for the members with a slot of their own
};
// The last slot tells which member it holds in the low bits of its digest.
constexpr std::uint64_t OWN_MASK = 7;
static_assert(std::size(OWN_KEYS) <= OWN_MASK);

std::optional<Place> place_of(std::string_view key) {
  for (std::size_t i = 0; i < std::size(SLOTS); ++i)
    if (SLOTS[i] == key) return Place{i, 0};
  for (std::size_t i = 0; i < std::size(OWN_KEYS); ++i)
    if (OWN_KEYS[i] == key) return Place{OWN, i + 1};
  return std::nullopt;
}

bool holds(const KnownRecord& r, const Place& p) {
  const std::uint64_t d = r.digest[p.slot];
  return d != 0 && (p.slot != OWN || (d & OWN_MASK) == p.own);
}
}  // namespace

void _keep_digest(KnownRecord& r, std::string_view key, std::uint64_t digest) {
  if (const auto p = place_of(key)) r.digest[p->slot] = digest;
}

namespace {
// Keeps the member at `p` from its encoded value.
void keep_at(KnownRecord& r, const Place& p, std::string_view encoded) {
  if (encoded == "[]") {
    if (holds(r, p)) r.digest[p.slot] = 0;
    return;
  }
  const std::uint64_t d = std::hash<std::string_view>{}(encoded);
  r.digest[p.slot] = p.slot == OWN ? (d & ~OWN_MASK) | p.own : std::max<std::uint64_t>(d, 1);
}
}  // namespace

void _keep_encoded(KnownRecord& r, std::string_view key, std::string_view encoded) {
  if (const auto p = place_of(key)) keep_at(r, *p, encoded);
}

void _keep(KnownRecord& r, std::string_view key, const Json& value) {
  const auto p = place_of(key);
  if (!p) return;
  thread_local std::string text;  // one warm buffer: the sweep digests every record it visits
  text.clear();
  corvane::encode_to(text, value);
  keep_at(r, *p, text);
}

KnownRecord _record_digests(const Json& rec) {
  KnownRecord r;
  if (const auto* o = rec.get_ptr<const Json::object_t*>())
    for (const auto& [k, v] : *o) _keep(r, k, v);
  return r;
}

std::optional<std::uint64_t> _kept(const KnownRecord& r, std::string_view key) {
  const auto p = place_of(key);
  if (!p || !holds(r, *p)) return std::nullopt;
  return r.digest[p->slot];
}

bool _known_holds(const KnownRecord& r, std::string_view key, const Json& value) {
  KnownRecord one;
  _keep(one, key, value);
  return _kept(one, key) == _kept(r, key);
}

bool _set_known(const std::string& aid, std::string_view key, const Json& value) {
  auto& known = state().known;
  auto it = known.find(aid);
  if (it == known.end()) return false;
  _keep(it->second.rec, key, value);
  return true;
}

void _remember(std::string aid, const ActorRef& a, const Json& inf) {
  _remember(std::move(aid), a, _record_digests(inf));
}

void _remember(std::string aid, const ActorRef& a, const KnownRecord& rec) {
  state().known.insert_or_assign(std::move(aid), KnownActor{a, rec, _listing_stamp()});
}

void _send_assets(const std::vector<std::string>& paths) {
  S& s = state();
  std::set<std::string> todo;  // distinct, in code-point order
  for (const auto& p : paths)
    if (!p.empty() && !s.sent_assets.count(p)) todo.insert(p);
  if (todo.empty()) return;
  // Every record is built before any path counts as announced: a record that fails leaves all of
  // them unannounced, so the next call tries again instead of Blender missing them for good.
  Json items = Json::array();
  for (const auto& p : todo) items.push_back(_asset_entry(p));
  _send(Json{{"t", "assets"}, {"items", std::move(items)}});
  s.sent_assets.insert(todo.begin(), todo.end());
}

void _bad_actor(const std::string& aid, const std::string& error) {
  auto& bad = state().bad_actors;
  if (!bad.insert(aid).second) return;
  auto dot = aid.rfind('.');
  _warn("left out " + (dot == std::string::npos ? aid : aid.substr(dot + 1)) + ": " + error);
}

}  // namespace corvane_editor
