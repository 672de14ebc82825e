#include "editor_link/scan/sweep.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/scan/diff.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scan/snapshot.hpp"
#include "editor_link/scene/actors.hpp"

namespace corvane_editor {

namespace {

void end_of_pass(double cycle) {
  S& s = state();
  const double now = corvane::clock::now();
  if (now - s.list_t < cycle) return;
  s.list_t = now;
  if (s.pass_n % KIND_PURGE_EVERY == KIND_PURGE_AT)
    std::erase_if(s.kinds, [](const auto& kv) { return !kv.second.has_value(); });
  _scope_center();

  ActorList listing = _list_actors();
  std::unordered_set<std::string_view> listed;  // views into `listing`, which outlives it
  listed.reserve(listing.size());
  for (const auto& [aid, a] : listing) listed.insert(aid);

  std::vector<std::string> gone;
  for (auto it = s.known.begin(); it != s.known.end();) {
    if (listed.count(it->first)) {
      ++it;
      continue;
    }
    s.xf_out.erase(it->first);  // a transform waiting for a gone actor is not sent
    gone.push_back(it->first);
    it = s.known.erase(it);
  }
  if (!gone.empty()) {
    std::sort(gone.begin(), gone.end());  // in code-point order, whatever order `known` keeps
    _send(Json{{"t", "remove"}, {"ids", std::move(gone)}});
  }

  listed.clear();  // the ids move into the new pass below
  std::vector<std::string> ids;
  ids.reserve(listing.size());
  for (auto& [aid, a] : listing) {
    if (auto k = s.known.find(aid); k != s.known.end()) {
      k->second.actor = a;
    } else {
      try {
        _diff_actor(aid, a);
      } catch (const std::exception& e) {
        _bad_actor(aid, e.what());  // tried again at the next end of pass
      }
    }
    ids.push_back(std::move(aid));
  }
  s.scan_ids = std::move(ids);
  s.scan_i = 0;
  ++s.pass_n;
}

}  // namespace

void _scan_step(double dt) {
  S& s = state();
  const double deadline = corvane::clock::now() + SCAN_BUDGET;
  const double n = static_cast<double>(s.scan_ids.size());
  const double cycle = std::max(n / SCAN_RATE, CYCLE);
  const double d = dt > 0 ? std::min(dt, MAX_SCAN_DT) : 0.0;  // NaN counts as no time
  s.scan_quota = std::min(std::max(n, 1.0), s.scan_quota + n * d / cycle);

  if (s.scan_i < s.scan_ids.size() && s.scan_quota < 1.0) return;
  if (s.scan_i >= s.scan_ids.size()) return end_of_pass(cycle);

  const bool props = s.pass_n % PROPS_EVERY == 0;
  while (s.scan_i < s.scan_ids.size() && s.scan_quota >= 1.0 && corvane::clock::now() < deadline) {
    s.scan_quota -= 1.0;
    // Counted before the actor is read: an actor that fails is passed over until the next pass.
    const std::string aid = s.scan_ids[s.scan_i++];
    auto k = s.known.find(aid);
    if (k != s.known.end() && _is_alive(k->second.actor)) {
      const ActorRef a = k->second.actor;
      _diff_actor(aid, a, props);
    }
  }
}

}  // namespace corvane_editor
