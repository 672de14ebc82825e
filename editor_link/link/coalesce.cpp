#include "editor_link/link/coalesce.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/codec.hpp"
#include "common/error.hpp"
#include "common/keyed_hash.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/link/tables.hpp"
#include "editor_link/link/tick.hpp"
#include "editor_link/log.hpp"

namespace corvane_editor {

using corvane::Json;
using ParamMap = Json::object_t;  // a parameter map's members

namespace {
long long g_param_visits = 0;

const std::string& name_at(const ParamMap& map, std::size_t at) { return (map.begin() + static_cast<std::ptrdiff_t>(at))->first; }

// What a member adds to its object's footprint (common/codec.hpp), given its value's.
std::size_t member_bytes(std::string_view key, std::size_t value_bytes) {
  return sizeof(std::string) + key.size() + value_bytes;
}

// The footprint of an object but for its member `skip`: what the rest of a message holds.
std::size_t footprint_without(const Json& m, std::string_view skip) {
  std::size_t bytes = sizeof(Json);
  for (const auto& [k, v] : m.get_ref<const Json::object_t&>())
    if (k != skip) bytes += member_bytes(k, corvane::footprint(v));
  return bytes;
}

// The member `mm` of a message when it is a parameter map, else null (so too without `mm`).
const Json* map_of(const Json& m, const char* mm) {
  if (!mm || !m.is_object()) return nullptr;
  auto it = m.find(mm);
  return it != m.end() && it->is_object() ? &*it : nullptr;
}
Json* map_of(Json& m, const char* mm) { return const_cast<Json*>(map_of(std::as_const(m), mm)); }

// Positions in a parameter map, hashed by the names they hold there: each name is kept once, in the
// map. Looked up by name. The names are Blender's to choose: keyed.
struct NameHash {
  using is_transparent = void;
  const ParamMap* map;
  corvane::TextHash text;
  std::size_t operator()(std::string_view name) const { return text(name); }
  std::size_t operator()(std::size_t at) const { return text(name_at(*map, at)); }
};
struct NameEq {
  using is_transparent = void;
  const ParamMap* map;
  bool operator()(std::size_t a, std::size_t b) const { return a == b; }
  bool operator()(std::string_view name, std::size_t at) const { return name == name_at(*map, at); }
  bool operator()(std::size_t at, std::string_view name) const { return name == name_at(*map, at); }
};

// A parameter map that messages merge into: where each of its names stands, and its footprint.
// The map's address is its identity: it stays while the value holding it is moved.
class ParamIndex {
 public:
  // Indexes every name of `map` and measures it: the work of its size, once.
  explicit ParamIndex(ParamMap& map)
      : map_(&map), at_(map.size() * 2, NameHash{&map, {}}, NameEq{&map}), bytes_(sizeof(Json)) {
    for (std::size_t i = 0; i < map.size(); ++i) {
      ++g_param_visits;
      at_.insert(i);
      bytes_ += member_bytes(name_at(map, i), corvane::footprint((map.begin() + static_cast<std::ptrdiff_t>(i))->second));
    }
  }
  const ParamMap* map() const { return map_; }
  // Whether every entry of the map is indexed (nothing changed it behind the index's back).
  bool whole() const { return at_.size() == map_->size(); }
  // The map's footprint, as a value.
  std::size_t bytes() const { return bytes_; }

  // What the map's footprint would be once `from`'s entries were moved in; nothing changes.
  std::size_t bytes_after(const ParamMap& from) const {
    std::size_t add = 0, sub = 0;
    for (const auto& [k, v] : from) {
      ++g_param_visits;
      if (auto it = at_.find(std::string_view(k)); it != at_.end()) {
        sub += corvane::footprint(entry(*it));
        add += corvane::footprint(v);
      } else {
        add += member_bytes(k, corvane::footprint(v));
      }
    }
    return bytes_ + add - sub;
  }

  // Moves `from`'s entries in: a name the map holds takes the new value in its place (the old one
  // is freed over the next frames), a new one joins the end, as assigning them one by one would.
  void absorb(ParamMap& from) {
    for (auto& [k, v] : from) {
      ++g_param_visits;
      if (auto it = at_.find(std::string_view(k)); it != at_.end()) {
        Json& old = entry(*it);
        bytes_ = bytes_ - corvane::footprint(old) + corvane::footprint(v);
        corvane::dispose(std::exchange(old, std::move(v)));
      } else {
        bytes_ += member_bytes(k, corvane::footprint(v));
        // Appended without the search for the name that the map's own emplace makes.
        map_->emplace_back(k, std::move(v));
        at_.insert(map_->size() - 1);
      }
    }
  }

 private:
  Json& entry(std::size_t at) const { return (map_->begin() + static_cast<std::ptrdiff_t>(at))->second; }

  ParamMap* map_;
  std::unordered_set<std::size_t, NameHash, NameEq> at_;
  std::size_t bytes_;
};
}  // namespace

// The indexes of the held parameter maps that messages merged into, by map.
struct HeldMaps {
  std::unordered_map<const ParamMap*, ParamIndex> by_map;
};

namespace {
std::unordered_map<const ParamMap*, ParamIndex>& held_maps() {
  auto& h = state().held_maps;
  if (!h) h = std::make_shared<HeldMaps>();
  return h->by_map;
}

// The index of a held map, kept for it; made when there is none (or the map changed without it).
ParamIndex& held_index(ParamMap& map) {
  auto& all = held_maps();
  auto it = all.find(&map);
  if (it != all.end() && !it->second.whole()) {
    all.erase(it);
    it = all.end();
  }
  if (it == all.end()) it = all.emplace(&map, ParamIndex(map)).first;
  return it->second;
}

// Parameter maps merged in order, each name keeping its first place and taking its newest value:
// the first map is taken as it is and the entries of the next ones are found in it by name.
struct ParamMerge {
  Json map;  // null until a map was added
  std::optional<ParamIndex> names;

  // Moves the entries of `member` in (anything but a map adds nothing). A held map brings its index,
  // or leaves its own behind.
  void add(Json& member, bool held) {
    if (!member.is_object()) return;
    ParamMap& from = member.get_ref<ParamMap&>();
    if (names) {
      if (held && state().held_maps) state().held_maps->by_map.erase(&from);
      names->absorb(from);
      return;
    }
    if (held) {
      names.emplace(std::move(held_index(from)));
      held_maps().erase(&from);
    } else {
      names.emplace(from);
    }
    map = std::move(member);  // the map itself moves with the value: the index still points at it
  }
  // The merged map; an empty one when no map was added.
  Json take() { return map.is_null() ? Json::object() : std::move(map); }
};

// A message's type record, or null for a message without a known text type. No copy of the type.
const MsgSpec* spec_of(const Json& m) {
  if (!m.is_object()) return nullptr;
  auto it = m.find("t");
  if (it == m.end() || !it->is_string()) return nullptr;
  return msg_spec(it->get_ref<const std::string&>());
}

// The key value of a LATEST_ONLY message, pointing into the message (or at a shared null or empty
// text); valid() has made sure it is no array or object.
const Json* key_value(const MsgSpec& spec, const Json& m) {
  static const Json kNull;
  static const Json kEmpty = "";
  if (!spec.latest_key) return &kEmpty;
  auto it = m.find(spec.latest_key);
  return it == m.end() ? &kNull : &*it;
}

// A coalescing key: the type, its key value and its merge group.
struct Key {
  const MsgSpec* spec;
  const Json* value;
  long long group;
};
// Consistent with key_equal: numbers (and true/false) that compare equal hash alike. The key value
// is Blender's to choose: it is hashed keyed, texts and numbers (by their bits) alike.
struct KeyHash {
  corvane::TextHash text;
  std::size_t operator()(const Key& k) const {
    std::size_t h = std::hash<const void*>()(k.spec) ^ (std::hash<long long>()(k.group) * 31);
    const Json& v = *k.value;
    std::size_t hv = 0x9e3779b9;
    if (v.is_string()) {
      hv = text(v.get_ref<const std::string&>());
    } else if (v.is_boolean() || v.is_number()) {
      double d = v.is_boolean() ? (v.get<bool>() ? 1.0 : 0.0) : v.get<double>();
      if (d == 0) d = 0;  // -0.0 equals 0
      char bits[sizeof d];
      std::memcpy(bits, &d, sizeof d);
      hv = text(std::string_view(bits, sizeof bits));
    }
    return h ^ (hv + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
  }
};
struct KeyEq {
  bool operator()(const Key& a, const Key& b) const {
    return a.spec == b.spec && a.group == b.group && key_equal(*a.value, *b.value);
  }
};


bool valid(const Json& m) {
  if (!m.is_object()) {
    _warn("bad message: a message must be a JSON object, not " + std::string(m.type_name()));
    return false;
  }
  const MsgSpec* spec = spec_of(m);
  if (spec && (spec->flags & kLatestOnly) && key_value(*spec, m)->is_structured()) {
    try {
      latest_key(spec->type, m);  // throws with the text that says why
    } catch (const corvane::Error& e) {
      _warn(std::string("bad message: ") + e.what());
    }
    return false;
  }
  return true;
}
}  // namespace

std::vector<Json> _coalesce(std::vector<Json> msgs) {
  // Messages that cannot be keyed leave first, the rest moving up in place.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    if (!valid(msgs[i])) {
      corvane::dispose(std::move(msgs[i]));
      continue;
    }
    if (kept != i) msgs[kept] = std::move(msgs[i]);
    ++kept;
  }
  msgs.erase(msgs.begin() + static_cast<std::ptrdiff_t>(kept), msgs.end());
  if (msgs.size() < 2) return msgs;

  // First pass: each key's last index; per message, the slot of its key (none: -1).
  struct Slot {
    std::size_t last = 0;
    const char* merged = nullptr;  // the merged member of the key's type, or null
    ParamMerge params;             // the merged member's entries gathered so far
  };
  std::vector<Slot> slots;
  std::unordered_map<Key, std::size_t, KeyHash, KeyEq> index;
  index.reserve(msgs.size());
  std::vector<long long> slot_of(msgs.size(), -1);
  long long g = 0;
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    const MsgSpec* spec = spec_of(msgs[i]);
    if (!spec) continue;
    if (spec->flags & kMergeBarrier) ++g;
    if (!(spec->flags & kLatestOnly)) continue;
    const char* mm = merged_member(spec->type);
    auto [it, fresh] = index.try_emplace(Key{spec, key_value(*spec, msgs[i]), mm ? g : 0}, slots.size());
    if (fresh) slots.push_back(Slot{i, mm, {}});
    slots[it->second].last = i;
    slot_of[i] = static_cast<long long>(it->second);
  }
  // Second pass: the survivors in their places. The twins a survivor replaces come before it, so
  // their merged entries are gathered (moved, never copied) by the time it is reached.
  std::vector<Json> out;
  out.reserve(msgs.size());
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    long long si = slot_of[i];
    if (si < 0) {
      out.push_back(std::move(msgs[i]));
      continue;
    }
    Slot& slot = slots[static_cast<std::size_t>(si)];
    if (slot.merged) {
      Json* own = map_of(msgs[i], slot.merged);
      // A survivor whose map is the first of its key needs nothing done.
      if (slot.last == i && own && slot.params.map.is_null()) {
        out.push_back(std::move(msgs[i]));
        continue;
      }
      if (own) slot.params.add(*own, false);
      if (slot.last == i) msgs[i][slot.merged] = slot.params.take();
    }
    if (slot.last == i) out.push_back(std::move(msgs[i]));
  }
  // What was dropped can be a huge message: it is freed over the next frames, as a handled one is.
  for (Json& dropped : msgs) corvane::dispose(std::move(dropped));
  return out;
}

namespace {
// Where a held twin of a message of type `spec` may stand: merged parameters never cross a held
// merge barrier, so for a merged type only what follows the last one counts.
std::size_t twins_from(const std::deque<Json>& q, const char* merged) {
  if (!merged) return 0;
  for (std::size_t i = q.size(); i-- > 0;)
    if (const MsgSpec* si = spec_of(q[i]); si && (si->flags & kMergeBarrier)) return i + 1;
  return 0;
}

// The merged member of a message's type, or null.
const char* merged_of(const Json& m) {
  const MsgSpec* spec = spec_of(m);
  return spec && (spec->flags & kLatestOnly) ? spec->merged : nullptr;
}

bool is_twin(const Json& held, const MsgSpec* spec, const Json& key) {
  return spec_of(held) == spec && key_equal(*key_value(*spec, held), key);
}

bool is_xf(const Json& h) {
  // The type is looked at in place, never copied: the queue can hold 20,000 messages.
  if (!h.is_object()) return false;
  auto t = h.find("t");
  return t != h.end() && t->is_string() && t->get_ref<const std::string&>() == "xf";
}

// Whether a message that takes the place of what it replaces (`replaced` bytes) may be held at a
// full queue: it is, unless it would take the held bytes past the cap's slack. `added` is at least
// what it holds once in place.
bool fits_in_place(std::size_t replaced, std::size_t added) {
  const std::size_t held = state().held_bytes;
  const std::size_t after = held - std::min(held, replaced) + added;
  return after <= held || after <= MAX_HELD_BYTES + HELD_SLACK_BYTES;
}

// What a held message holds. A map that messages merged into is measured by its index, not walked.
std::size_t held_footprint(const Json& h) {
  const char* mm = merged_of(h);
  if (const Json* p = state().held_maps ? map_of(h, mm) : nullptr) {
    const auto& all = state().held_maps->by_map;
    if (auto it = all.find(&p->get_ref<const ParamMap&>()); it != all.end() && it->second.whole())
      return footprint_without(h, mm) + member_bytes(mm, it->second.bytes());
  }
  return corvane::footprint(h);
}

// What `m` holds once the parameters of its held twins are merged into it as `_hold` merges them,
// worked out without merging: its names are looked up in the held map. Holding leaves one map per
// key; should there be more, every entry after the first map counts as new, which is never less
// than the merge makes.
std::size_t merged_footprint(const Json& m, const char* mm, const std::vector<Json*>& twins) {
  const Json* own = map_of(m, mm);
  const std::size_t rest = footprint_without(m, mm) + member_bytes(mm, 0);
  const ParamIndex* first = nullptr;
  std::size_t more = 0;
  for (Json* t : twins)
    if (Json* p = map_of(*t, mm)) {
      if (!first)
        first = &held_index(p->get_ref<ParamMap&>());
      else
        more += corvane::footprint(*p) - sizeof(Json);
    }
  if (!first) return rest + (own ? corvane::footprint(*own) : sizeof(Json));
  if (more) return rest + first->bytes() + more + (own ? corvane::footprint(*own) - sizeof(Json) : 0);
  return rest + (own ? first->bytes_after(own->get_ref<const ParamMap&>()) : first->bytes());
}

// Folds a transform into the held ones: it and every held "xf" become one at the end of the queue,
// as the replay would fold them; with none held it stands there alone.
void fold_xf_in(Json m) {
  S& s = state();
  auto& q = s.pending;
  std::deque<Json> xfs;
  auto take = [&](Json& h) {
    s.held_bytes -= std::min(s.held_bytes, corvane::footprint(h));
    xfs.push_back(std::move(h));
  };
  if (!q.empty() && is_xf(q.back())) {
    // Once folded, the held transform is the last message: the new one joins it there, which is
    // what the replay's fold would make of the two, whatever else is held.
    take(q.back());
    q.pop_back();
  } else {
    // The held transforms leave in one pass, the rest moving up in their order; the new one is the
    // last, so the folded one stands at the end.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < q.size(); ++i) {
      if (is_xf(q[i])) {
        take(q[i]);
        continue;
      }
      if (kept != i) q[kept] = std::move(q[i]);
      ++kept;
    }
    q.erase(q.begin() + static_cast<std::ptrdiff_t>(kept), q.end());
  }
  xfs.push_back(std::move(m));
  if (!s.pending_world) s.pending_world = s.world;
  for (Json& one : _fold_xf(xfs)) {
    s.held_bytes += corvane::footprint(one);
    q.push_back(std::move(one));
  }
}
}  // namespace

void _hold(Json m) {
  S& s = state();
  auto& q = s.pending;
  if (q.empty()) {
    s.held_bytes = 0;
    s.held_maps.reset();
  }
  const char* mm = nullptr;
  ParamMerge params;
  if (const MsgSpec* spec = spec_of(m); spec && (spec->flags & kLatestOnly)) {
    const Json& key = *key_value(*spec, m);
    mm = merged_member(spec->type);
    const std::size_t from = twins_from(q, mm);
    // The twins leave in one pass, the rest moving up in their order: the queue can hold thousands
    // of transforms while a camera follows at every frame.
    bool twins = false;
    std::size_t kept = from;
    for (std::size_t i = from; i < q.size(); ++i) {
      if (is_twin(q[i], spec, key)) {
        twins = true;
        // Measured before its parameters move out.
        s.held_bytes -= std::min(s.held_bytes, held_footprint(q[i]));
        if (Json* p = map_of(q[i], mm)) params.add(*p, true);
        corvane::dispose(std::move(q[i]));
        continue;
      }
      if (kept != i) q[kept] = std::move(q[i]);
      ++kept;
    }
    q.erase(q.begin() + static_cast<std::ptrdiff_t>(kept), q.end());
    if (twins && mm) {
      if (Json* own = map_of(m, mm)) params.add(*own, false);
      m[mm] = params.take();
    }
  }
  if (!s.pending_world) s.pending_world = s.world;
  if (params.names) {
    // The merged map keeps its index for the next message that merges into it.
    s.held_bytes += footprint_without(m, mm) + member_bytes(mm, params.names->bytes());
    held_maps().insert_or_assign(params.names->map(), std::move(*params.names));
  } else {
    s.held_bytes += corvane::footprint(m);
  }
  q.push_back(std::move(m));
}

bool _hold_in_place(Json& m) {
  S& s = state();
  auto& q = s.pending;
  if (is_xf(m)) {
    // The held transforms are one entry beside the count: a first one is held at a full queue
    // too, and the ones after it fold into it. What they add is one actor's transform per new id,
    // never more than the message brings.
    if (!fits_in_place(0, corvane::footprint(m))) return false;
    fold_xf_in(std::move(m));
    return true;
  }
  const MsgSpec* spec = spec_of(m);
  if (!spec || !(spec->flags & kLatestOnly)) return false;
  const Json& key = *key_value(*spec, m);
  const char* mm = merged_member(spec->type);
  std::size_t replaced = 0;
  std::vector<Json*> twins;
  for (std::size_t i = twins_from(q, mm); i < q.size(); ++i)
    if (is_twin(q[i], spec, key)) {
      twins.push_back(&q[i]);
      replaced += held_footprint(q[i]);
    }
  if (twins.empty() || !fits_in_place(replaced, mm ? merged_footprint(m, mm, twins) : corvane::footprint(m)))
    return false;
  _hold(std::move(m));
  return true;
}

Json _unhold_front() {
  S& s = state();
  Json m = std::move(s.pending.front());
  s.pending.pop_front();
  s.held_bytes -= std::min(s.held_bytes, held_footprint(m));
  if (const Json* p = s.held_maps ? map_of(m, merged_of(m)) : nullptr)
    s.held_maps->by_map.erase(&p->get_ref<const ParamMap&>());
  if (s.pending.empty()) {
    s.held_bytes = 0;
    s.held_maps.reset();
  }
  return m;
}

void _drop_held() {
  S& s = state();
  for (Json& m : s.pending) corvane::dispose(std::move(m));  // up to the queue's cap: freed over frames
  s.pending.clear();
  s.held_bytes = 0;
  s.held_maps.reset();
}

long long param_visits() { return g_param_visits; }

}  // namespace corvane_editor
