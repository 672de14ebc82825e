#include "editor_link/scan/sweep.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/scan/diff.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scan/snapshot.hpp"
#include "editor_link/scene/actors.hpp"
#include "editor_link/scene/editor_access.hpp"

namespace corvane_editor {

// The end of a pass as a walk in steps. Every step is one actor's share of the work or less, and a
// slice stops at the sweep's deadline between two steps, so a level of any size costs a frame no
// more than SCAN_BUDGET and one step. What goes to Blender is what listing the level in one go
// would send: "remove" for every known actor not listed, then "add" for the new ones in listing
// order.
struct PassEnd {
  enum class Phase { purge, list, gone, add, release };
  Phase phase = Phase::purge;
  unsigned stamp = 0;  // the number this listing marks found known actors with
  // purge: the next cached kind to look at (none: from the start)
  std::optional<std::string> purge_from;
  // list: the level's actors as the editor gave them, and the linked ones in scope found so far (by
  // handle: an id is read again where it is needed, rather than a copy of every id held meanwhile);
  // once the pass has started, the previous pass's order, to be let go
  std::vector<ActorRef> level;
  std::size_t level_i = 0;
  std::vector<ActorRef> listing;
  // gone: the walk over `known` by bucket, started again should the table grow meanwhile
  std::size_t bucket = 0, buckets = 0;
  std::vector<std::string> gone;
  // add: where the walk over the listing is
  std::size_t add_i = 0;
};

namespace {

// Cached "not linkable" kinds are let go every tenth pass; the listing then classifies them again.
bool purge_kinds(PassEnd& pe, double deadline) {
  auto& kinds = state().kinds;
  auto it = pe.purge_from ? kinds.lower_bound(*pe.purge_from) : kinds.begin();
  while (it != kinds.end()) {
    if (!_budget_step(deadline)) {
      pe.purge_from = it->first;
      return false;
    }
    it = it->second.has_value() ? std::next(it) : kinds.erase(it);
  }
  return true;
}

// Actors deleted since the level was taken are passed over: they would be gone by the next pass.
bool list_level(PassEnd& pe, double deadline) {
  auto& known = state().known;
  while (pe.level_i < pe.level.size()) {
    if (!_budget_step(deadline)) return false;
    const ActorRef& a = pe.level[pe.level_i++];
    if (!_is_alive(a)) continue;
    std::string aid = a->get_path_name();
    if (!_is_listed(aid, a)) continue;
    if (auto k = known.find(aid); k != known.end()) k->second.listed = pe.stamp;
    pe.listing.push_back(a);
  }
  return true;
}

// Known actors that the listing did not find leave `known` and `xf_out` (a transform waiting for
// a gone actor is not sent).
bool drop_gone(PassEnd& pe, double deadline) {
  S& s = state();
  auto& known = s.known;
  if (known.bucket_count() != pe.buckets) {  // grown since the last slice: its buckets moved
    pe.buckets = known.bucket_count();
    pe.bucket = 0;
  }
  for (; pe.bucket < pe.buckets; ++pe.bucket) {
    if (!_budget_step(deadline)) return false;
    for (auto it = known.begin(pe.bucket); it != known.end(pe.bucket);) {
      if (it->second.listed == pe.stamp) {
        ++it;
        continue;
      }
      std::string aid = it->first;
      ++it;
      s.xf_out.erase(aid);
      known.erase(aid);
      pe.gone.push_back(std::move(aid));
    }
  }
  return true;
}

void send_gone(PassEnd& pe) {
  auto& known = state().known;
  // One taken in again meanwhile (selected, or moved by Blender) stays with Blender.
  std::erase_if(pe.gone, [&](const std::string& aid) { return known.count(aid) > 0; });
  if (pe.gone.empty()) return;
  std::sort(pe.gone.begin(), pe.gone.end());  // in code-point order, whatever order `known` keeps
  _send(Json{{"t", "remove"}, {"ids", std::move(pe.gone)}});
  pe.gone = {};
}

// New actors are announced; the handles of known ones are refreshed. An actor deleted since it was
// listed is passed over: the next listing finds it gone.
bool add_new(PassEnd& pe, double deadline) {
  auto& known = state().known;
  while (pe.add_i < pe.listing.size()) {
    if (!_budget_step(deadline)) return false;
    const ActorRef& a = pe.listing[pe.add_i++];
    if (!_is_alive(a)) continue;
    const std::string aid = a->get_path_name();
    if (auto k = known.find(aid); k != known.end()) {
      k->second.actor = a;
      continue;
    }
    try {
      _diff_actor(aid, a);
    } catch (const std::exception& e) {
      _bad_actor(aid, e.what());  // tried again at the next end of pass
    }
  }
  return true;
}

// The previous pass's order and the level's handles are let go a step at a time as well: freeing
// a hundred thousand of them at once costs milliseconds.
bool release(PassEnd& pe, double deadline) {
  while (!pe.listing.empty()) {
    if (!_budget_step(deadline)) return false;
    pe.listing.pop_back();
  }
  while (!pe.level.empty()) {
    if (!_budget_step(deadline)) return false;
    pe.level.pop_back();
  }
  return true;
}

// Runs the end of pass under way, or starts one once the cycle has passed since the last listing.
// Returns whether the sweep may go on visiting in this call.
bool end_of_pass(double cycle, double deadline) {
  S& s = state();
  if (!s.pass_end) {
    if (s.scan_i < s.scan_ids.size()) return true;
    const double now = corvane::clock::now();
    if (now - s.list_t < cycle) return false;
    s.list_t = now;
    s.pass_end = std::make_shared<PassEnd>();
    // Never the same twice, also after a listing that failed half-way had marked some actors.
    static unsigned listings = 0;
    s.pass_end->stamp = ++listings;
    if (s.pass_n % KIND_PURGE_EVERY != KIND_PURGE_AT) s.pass_end->phase = PassEnd::Phase::list;
  }
  PassEnd& pe = *s.pass_end;
  using Phase = PassEnd::Phase;
  try {
    if (pe.phase == Phase::purge) {
      if (!purge_kinds(pe, deadline)) return false;
      pe.phase = Phase::list;
    }
    if (pe.phase == Phase::list) {
      if (pe.level.empty() && pe.level_i == 0) {
        _scope_center();
        pe.level = _eas().get_all_level_actors();
        pe.listing.reserve(pe.level.size());
      }
      if (!list_level(pe, deadline)) return false;
      pe.phase = Phase::gone;
    }
    if (pe.phase == Phase::gone) {
      if (!drop_gone(pe, deadline)) return false;
      send_gone(pe);
      pe.phase = Phase::add;
    }
    if (pe.phase == Phase::add) {
      if (!add_new(pe, deadline)) return false;
      s.scan_ids.swap(pe.listing);  // the old order stays behind to be let go
      s.scan_i = 0;
      ++s.pass_n;
      pe.phase = Phase::release;
      return false;  // the new pass starts at the next call
    }
    if (!release(pe, deadline)) return false;
  } catch (...) {
    s.pass_end.reset();  // tried again from the start once a cycle has passed (`list_t` is set)
    throw;
  }
  s.pass_end.reset();
  return s.scan_i < s.scan_ids.size();
}

}  // namespace

std::function<void()>& _scan_probe() {
  static std::function<void()> p;
  return p;
}

bool _budget_step(double deadline) {
  if (corvane::clock::now() >= deadline) return false;
  if (auto& p = _scan_probe()) p();
  return true;
}

unsigned _listing_stamp() {
  const auto& pe = state().pass_end;
  return pe && (pe->phase == PassEnd::Phase::list || pe->phase == PassEnd::Phase::gone) ? pe->stamp : 0;
}

void _scan_step(double dt) {
  S& s = state();
  const double deadline = corvane::clock::now() + SCAN_BUDGET;
  const double n = static_cast<double>(s.scan_ids.size());
  const double cycle = std::max(n / SCAN_RATE, CYCLE);
  const double d = dt > 0 ? std::min(dt, MAX_SCAN_DT) : 0.0;  // NaN counts as no time
  s.scan_quota = std::min(std::max(n, 1.0), s.scan_quota + n * d / cycle);

  if (!s.pass_end && s.scan_i < s.scan_ids.size() && s.scan_quota < 1.0) return;
  if ((s.pass_end || s.scan_i >= s.scan_ids.size()) && !end_of_pass(cycle, deadline)) return;

  const bool props = s.pass_n % PROPS_EVERY == 0;
  while (s.scan_i < s.scan_ids.size() && s.scan_quota >= 1.0 && corvane::clock::now() < deadline) {
    s.scan_quota -= 1.0;
    // Counted before the actor is read: an actor that fails is passed over until the next pass.
    const ActorRef a = s.scan_ids[s.scan_i++];
    if (!_is_alive(a)) continue;
    const std::string aid = a->get_path_name();
    if (s.known.count(aid)) _diff_actor(aid, a, props);
  }
}

}  // namespace corvane_editor
