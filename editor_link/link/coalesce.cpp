#include "editor_link/link/coalesce.hpp"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/link/tables.hpp"
#include "editor_link/log.hpp"

namespace corvane_editor {

using corvane::Json;

namespace {
struct Key {
  std::string t;
  Json value;
  long long group = 0;
  bool operator==(const Key& o) const { return t == o.t && group == o.group && key_equal(value, o.value); }
};

// The key of a message, or nothing for a type outside LATEST_ONLY. Throws for a key member that
// cannot serve as a key.
std::optional<Key> key_of(const Json& m, long long group) {
  auto t = msg_type(m);
  if (!t || !is_latest_only(*t)) return std::nullopt;
  return Key{*t, latest_key(*t, m), merged_member(*t) ? group : 0};
}

// A merged member that is not an object counts as empty.
void merge_into(Json& into, const Json& m, const char* member) {
  auto it = m.find(member);
  if (it == m.end() || !it->is_object()) return;
  for (auto& [k, v] : it->items()) into[k] = v;
}

bool valid(const Json& m) {
  if (!m.is_object()) {
    _warn("bad message: a message must be a JSON object, not " + std::string(m.type_name()));
    return false;
  }
  auto t = msg_type(m);
  if (t && is_latest_only(*t)) {
    try {
      latest_key(*t, m);
    } catch (const corvane::Error& e) {
      _warn(std::string("bad message: ") + e.what());
      return false;
    }
  }
  return true;
}
}  // namespace

std::vector<Json> _coalesce(const std::vector<Json>& in) {
  std::vector<Json> msgs;
  bool dropped = false;
  for (const auto& m : in) {
    if (valid(m))
      msgs.push_back(m);
    else
      dropped = true;
  }
  if (msgs.size() < 2) return dropped ? msgs : in;

  // First pass: the last index of each key, and the merged members per key.
  std::vector<Key> keys;
  std::vector<std::size_t> last;
  std::vector<Json> merged;
  std::vector<long long> key_of_msg(msgs.size(), -1);
  long long g = 0;
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    auto t = msg_type(msgs[i]);
    if (t && is_merge_barrier(*t)) ++g;
    auto k = key_of(msgs[i], g);
    if (!k) continue;
    std::size_t ki = 0;
    while (ki < keys.size() && !(keys[ki] == *k)) ++ki;
    if (ki == keys.size()) {
      keys.push_back(*k);
      last.push_back(i);
      merged.push_back(Json::object());
    }
    last[ki] = i;
    if (const char* mm = merged_member(k->t)) merge_into(merged[ki], msgs[i], mm);
    key_of_msg[i] = static_cast<long long>(ki);
  }
  // Second pass: the survivors in their places.
  std::vector<Json> out;
  out.reserve(msgs.size());
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    long long ki = key_of_msg[i];
    if (ki < 0) {
      out.push_back(std::move(msgs[i]));
      continue;
    }
    if (last[ki] != i) continue;
    if (const char* mm = merged_member(keys[ki].t)) msgs[i][mm] = merged[ki];
    out.push_back(std::move(msgs[i]));
  }
  return out;
}

void _hold(Json m) {
  S& s = state();
  auto t = msg_type(m);
  if (t && is_latest_only(*t)) {
    Json key = latest_key(*t, m);
    const char* mm = merged_member(*t);
    long long gen = -1;
    if (mm)
      for (std::size_t i = 0; i < s.pending.size(); ++i) {
        auto ti = msg_type(s.pending[i]);
        if (ti && is_merge_barrier(*ti)) gen = static_cast<long long>(i);
      }
    std::deque<Json> keep;
    std::vector<const Json*> dup;
    for (std::size_t i = 0; i < s.pending.size(); ++i) {
      const Json& q = s.pending[i];
      if (static_cast<long long>(i) > gen && msg_type(q) == t && key_equal(latest_key(*t, q), key))
        dup.push_back(&q);
    }
    if (!dup.empty()) {
      if (mm) {
        Json p = Json::object();
        for (const Json* d : dup) merge_into(p, *d, mm);
        merge_into(p, m, mm);
        m[mm] = std::move(p);
      }
      for (std::size_t i = 0; i < s.pending.size(); ++i) {
        const Json& q = s.pending[i];
        if (std::find(dup.begin(), dup.end(), &q) == dup.end()) keep.push_back(q);
      }
      s.pending = std::move(keep);
    }
  }
  if (!s.pending_world) s.pending_world = s.world;
  s.pending.push_back(std::move(m));
}

}  // namespace corvane_editor
