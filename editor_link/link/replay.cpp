// Replay of the messages held while the link paused.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/codec.hpp"
#include "editor_link/link/coalesce.hpp"
#include "editor_link/link/dispatch.hpp"
#include "editor_link/link/limits.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/link/tables.hpp"
#include "editor_link/link/tick.hpp"
#include "editor_link/log.hpp"

namespace corvane_editor {

using corvane::Json;

std::deque<Json> _fold_xf(std::deque<Json>& pending) {
  std::deque<Json> kept;
  Json items = Json::object();  // aid -> newest xf, in first-seen order
  std::optional<std::size_t> marker;
  const Json placeholder;  // null never appears among held messages
  for (Json& m : pending) {
    if (msg_type(m) != "xf") {
      kept.push_back(std::move(m));
      continue;
    }
    auto it = m.find("items");
    if (it != m.end() && !it->is_array()) {
      _warn("bad message: the \"items\" of a held \"xf\" must be a list");
      continue;
    }
    if (it != m.end())
      for (const Json& item : *it) {
        if (!item.is_array() || item.size() != 2 || !item[0].is_string()) {
          _warn("bad message: a held \"xf\" item must be a pair [id, xf], not " + item.dump());
          continue;
        }
        items[item[0].get<std::string>()] = item[1];
      }
    marker = kept.size();
    kept.push_back(placeholder);
  }
  if (!marker) return kept;
  std::deque<Json> out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (!kept[i].is_null()) {
      out.push_back(std::move(kept[i]));
    } else if (i == *marker) {
      Json pairs = Json::array();
      for (auto& [aid, xf] : items.items()) pairs.push_back(Json::array({aid, xf}));
      out.push_back(Json{{"t", "xf"}, {"items", std::move(pairs)}});
    }
  }
  return out;
}

namespace {
// Folds the held transforms in place; the held byte count follows them. Only they are measured:
// the rest of the queue is unchanged.
void fold_held_xf(S& s) {
  std::size_t before = 0, xfs = 0;
  for (const Json& m : s.pending)
    if (msg_type(m) == "xf") {
      before += corvane::footprint(m);
      ++xfs;
    }
  if (!xfs) return;
  s.pending = _fold_xf(s.pending);
  std::size_t after = 0;
  for (auto it = s.pending.rbegin(); it != s.pending.rend(); ++it)
    if (msg_type(*it) == "xf") {
      after = corvane::footprint(*it);  // one, where the last stood
      break;
    }
  s.held_bytes = s.held_bytes - std::min(s.held_bytes, before) + after;
}
}  // namespace

void _replay_pending() {
  S& s = state();
  if (s.pending_world && *s.pending_world != s.world) {
    s.pending_world.reset();
    _drop_held();
    _warn("dropped Blender changes sent while Unreal switched levels");
    return;
  }
  fold_held_xf(s);
  double deadline = corvane::clock::now() + REPLAY_BUDGET_S;
  // Each message leaves the queue, and the held byte count, before it is served, so a failure
  // never serves it twice; the level guard stays while anything is left.
  while (!s.pending.empty()) {
    if (corvane::clock::now() > deadline) return;
    if (s.snapshot) return;  // a replayed message asked for one: the rest waits until it is sent
    Json m = _unhold_front();
    _handle(m);
    corvane::dispose(std::move(m));
  }
  s.pending_world.reset();
}

}  // namespace corvane_editor
