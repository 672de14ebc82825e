#include "editor_link/link/coalesce.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/codec.hpp"
#include "common/error.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/link/tables.hpp"
#include "editor_link/link/tick.hpp"
#include "editor_link/log.hpp"

namespace corvane_editor {

using corvane::Json;

namespace {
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
// Consistent with key_equal: numbers (and true/false) that compare equal hash alike.
struct KeyHash {
  std::size_t operator()(const Key& k) const {
    std::size_t h = std::hash<const void*>()(k.spec) ^ (std::hash<long long>()(k.group) * 31);
    const Json& v = *k.value;
    std::size_t hv = 0x9e3779b9;
    if (v.is_string())
      hv = std::hash<std::string_view>()(v.get_ref<const std::string&>());
    else if (v.is_boolean())
      hv = std::hash<double>()(v.get<bool>() ? 1.0 : 0.0);
    else if (v.is_number())
      hv = std::hash<double>()(v.get<double>());
    return h ^ (hv + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
  }
};
struct KeyEq {
  bool operator()(const Key& a, const Key& b) const {
    return a.spec == b.spec && a.group == b.group && key_equal(*a.value, *b.value);
  }
};

// Moves the entries of m's member into `into`, later ones replacing earlier ones; a member that is
// not an object counts as empty.
void merge_into(Json& into, Json& m, const char* member) {
  auto it = m.find(member);
  if (it == m.end() || !it->is_object()) return;
  for (auto& [k, v] : it->items()) into[k] = std::move(v);
}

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
    Json params;                   // the merged member's entries gathered so far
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
    if (fresh) slots.push_back(Slot{i, mm, Json()});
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
      if (slot.params.is_null()) {
        auto own = msgs[i].find(slot.merged);
        // A lone survivor whose member is already a map needs nothing done.
        if (slot.last == i && own != msgs[i].end() && own->is_object()) {
          out.push_back(std::move(msgs[i]));
          continue;
        }
        slot.params = Json::object();
      }
      merge_into(slot.params, msgs[i], slot.merged);
      if (slot.last == i) msgs[i][slot.merged] = std::move(slot.params);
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

// What `m` holds once the parameters of its held twins are merged into it as `_hold` merges them
// (the newest value of each name wins), worked out without making the merged map.
std::size_t merged_footprint(const Json& m, const char* mm, const std::vector<const Json*>& twins) {
  std::size_t bytes = corvane::footprint(m);
  auto own = m.find(mm);
  bytes -= own == m.end() ? 0 : corvane::footprint(*own);
  if (own == m.end()) bytes += sizeof(std::string) + std::strlen(mm);
  bytes += sizeof(Json);
  std::unordered_set<std::string_view> names;
  auto add = [&](const Json& holder) {
    auto p = holder.find(mm);
    if (p == holder.end() || !p->is_object()) return;
    for (const auto& [k, v] : p->get_ref<const Json::object_t&>())
      if (names.insert(k).second) bytes += sizeof(std::string) + k.size() + corvane::footprint(v);
  };
  add(m);
  for (auto it = twins.rbegin(); it != twins.rend(); ++it) add(**it);
  return bytes;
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
  if (q.empty()) s.held_bytes = 0;
  if (const MsgSpec* spec = spec_of(m); spec && (spec->flags & kLatestOnly)) {
    const Json& key = *key_value(*spec, m);
    const char* mm = merged_member(spec->type);
    const std::size_t from = twins_from(q, mm);
    // The twins leave in one pass, the rest moving up in their order: the queue can hold thousands
    // of transforms while a camera follows at every frame.
    Json params;
    bool twins = false;
    std::size_t kept = from;
    for (std::size_t i = from; i < q.size(); ++i) {
      if (is_twin(q[i], spec, key)) {
        twins = true;
        if (mm) {
          if (params.is_null()) params = Json::object();
          merge_into(params, q[i], mm);
        }
        s.held_bytes -= std::min(s.held_bytes, corvane::footprint(q[i]));
        corvane::dispose(std::move(q[i]));
        continue;
      }
      if (kept != i) q[kept] = std::move(q[i]);
      ++kept;
    }
    q.erase(q.begin() + static_cast<std::ptrdiff_t>(kept), q.end());
    if (twins && mm) {
      merge_into(params, m, mm);
      m[mm] = std::move(params);
    }
  }
  if (!s.pending_world) s.pending_world = s.world;
  s.held_bytes += corvane::footprint(m);
  q.push_back(std::move(m));
}

bool _hold_in_place(Json& m) {
  S& s = state();
  const auto& q = s.pending;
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
  std::vector<const Json*> twins;
  for (std::size_t i = twins_from(q, mm); i < q.size(); ++i)
    if (is_twin(q[i], spec, key)) {
      twins.push_back(&q[i]);
      replaced += corvane::footprint(q[i]);
    }
  if (twins.empty() || !fits_in_place(replaced, mm ? merged_footprint(m, mm, twins) : corvane::footprint(m)))
    return false;
  _hold(std::move(m));
  return true;
}

}  // namespace corvane_editor
