// One frame of link work.
#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/codec.hpp"
#include "editor_link/link/clients.hpp"
#include "editor_link/link/coalesce.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/dispatch.hpp"
#include "editor_link/link/limits.hpp"
#include "editor_link/link/neighbours.hpp"
#include "editor_link/link/socket.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/link/tables.hpp"
#include "editor_link/link/throttle.hpp"
#include "editor_link/link/tick.hpp"
#include "editor_link/log.hpp"

namespace corvane_editor {

using corvane::Json;

namespace {
// Why a message is refused at a full held queue or a full list of level reads: a change is not
// applied, a request not served, and what holds them back is named.
std::string held_full_why(bool request, bool snapshot) {
  return std::string(request ? "not served: Unreal holds too many requests" : "not applied: Unreal holds too many changes") +
         " from Blender " + (snapshot ? "while it builds the level's snapshot" : "while it plays or loads a level");
}

// The answer to a message that the link cannot hold: Blender hears that it was not applied or not
// served (a spawn as a failed spawn, which it waits for), so that the link can go on reading and
// serving the read-only requests behind it without holding more than the queue's cap.
void refuse_held(const Json& m, const std::optional<std::string>& t, const std::string& why) {
  S& s = state();
  const long long n = ++s.limit_hits.held_full;
  if (!t || !HANDLERS().get(*t)) return;  // nothing would have come of it
  if (n < 20 || n % 500 == 0) _warn("refused " + *t + " from Blender (" + std::to_string(n) + " so far): " + why);
  if (is_adds(*t) && *t != "delete") {
    auto it = m.find("tmp");
    _send(Json{{"t", "spawn_failed"}, {"tmp", it == m.end() ? Json() : *it}, {"msg", why}});
  } else {
    _send(Json{{"t", "error"}, {"msg", *t + ": " + why}});
  }
}

// Names the stage about to run, so that a failure it raises is logged with that name.
template <class F>
void stage(const char* name, F&& f) {
  state().stage = name;
  f();
  state().stage = "frame step";
}
}  // namespace

void _step(double dt) {
  S& s = state();
  Neighbours& n = neighbours();
  if (!s.server) return;
  // Whatever is done with is let go a piece at a time, within one budget for all of it.
  const double dispose_deadline = corvane::clock::now() + DISPOSE_BUDGET_S;
  if (corvane::disposing()) corvane::dispose_some(DISPOSE_NODES_PER_STEP, DISPOSE_BUDGET_S);
  if (!s.leaving_snapshots.empty() && n.snapshot_let_go) n.snapshot_let_go(dispose_deadline);
  // One poll, without waiting, tells whether there is anything to accept or to receive: an idle
  // frame makes one system call instead of one per socket.
  const unsigned long long polled = s.conn ? s.conn->serial : 0;
  const Ready ready = poll_ready(s.server.get(), s.conn ? s.conn->sock.get() : nullptr);
  if (ready.listener) _accept();
  if (!s.cands.empty()) _cands_tick();
  if (n.update_tick) stage("update_tick", [&] { n.update_tick(); });

  std::shared_ptr<Conn> c = s.conn;
  if (!c) return;
  // A peer that closed may have sent its last lines first: they are decoded and handled under the
  // frame's budgets like any others before the link lets the connection go.
  if (c->closed && !c->input_waiting() && s.inbox.empty()) {
    // Nobody is left to send a snapshot under way to: what it holds is let go over the next frames.
    if (s.snapshot) s.leaving_snapshots.push_back(std::move(s.snapshot));
    s.conn.reset();
    if (n.client_gone) n.client_gone();
    s.asking = nullptr;
    _set_throttle(false);
    _log("Blender disconnected");
    _toolbar_update_n();
    return;
  }

  double now = corvane::clock::now();
  bool slow = every(s.slow_t, now, SLOW_INTERVAL_S);
  if (slow) {
    s.pie = _in_pie_n();
    stage("toolbar_update", [&] { _toolbar_update_n(); });
    if (n.brush_watch) stage("brush_watch", [&] { n.brush_watch(); });
  }

  bool pause = s.pie;
  if (s.paused != pause) {
    s.paused = pause;
    _send(Json{{"t", "status"}, {"paused", pause}, {"msg", pause ? "Unreal is playing (PIE) - link paused" : ""}});
    if (!pause) s.scan_i = s.scan_ids.size();
  }

  bool loading = !s.world.empty() && !pause && _world_name_n().empty();
  bool hold = pause || loading || !s.pending.empty();

  // A new batch is read only once the last one is worked off, so that it is coalesced as a whole and
  // what waits stays in the connection's buffers (and the kernel's, which slows the peer).
  if (s.inbox.empty()) {
    // A connection taken in this step was not polled: it is read as it would be without a poll.
    std::vector<Json> batch = _coalesce(c->read(ready.conn || c->serial != polled));
    s.inbox.insert(s.inbox.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
  }
  const double handle_start = corvane::clock::now();
  const double handle_deadline = handle_start + HANDLE_BUDGET_S;
  for (bool first = true;; first = false) {
    // Level reads kept back behind a snapshot come first once it is out, ahead of what came after.
    std::deque<Json>& from = !s.snapshot && !s.level_reads.empty() ? s.level_reads : s.inbox;
    if (from.empty()) break;
    if (!first && corvane::clock::now() >= handle_deadline) {
      ++s.limit_hits.handle_budget;
      break;
    }
    auto t = msg_type(from.front());
    const bool read_only = t && is_read_only(*t);
    // A snapshot under way (one a hello of this batch may have started) holds everything but the
    // read-only requests until Blender has the level's new picture: what it holds then sees the
    // whole known table, in the order it came. The requests whose answers describe the level wait
    // for it too, in their own order; the others are served at once.
    const bool held = (hold || s.snapshot) && !read_only;
    const bool waits = s.snapshot && read_only && is_level_read(*t);
    // Out of its queue before it is served, so a failure never serves it twice.
    Json m = std::move(from.front());
    from.pop_front();
    if (&from == &s.level_reads)
      s.level_read_bytes = from.empty() ? 0 : s.level_read_bytes - std::min(s.level_read_bytes, corvane::footprint(m));
    const bool by_snapshot = s.snapshot && !pause && !loading;
    if (held && !s.pending.empty() && (s.pending.size() >= MAX_HELD || s.held_bytes >= MAX_HELD_BYTES)) {
      // Read-only messages overtake a full queue as they overtake a short one: what it cannot take
      // in place (a newer twin, a transform) is refused, never left in the way.
      if (!_hold_in_place(m)) {
        refuse_held(m, t, held_full_why(false, by_snapshot));
        corvane::dispose(std::move(m));
      }
    } else if (held) {
      _hold(std::move(m));
    } else if (waits && !s.level_reads.empty() &&
               (s.level_reads.size() >= MAX_HELD || s.level_read_bytes >= MAX_HELD_BYTES)) {
      refuse_held(m, t, held_full_why(true, true));
      corvane::dispose(std::move(m));
    } else if (waits) {
      s.level_read_bytes += corvane::footprint(m);
      s.level_reads.push_back(std::move(m));
    } else {
      stage("dispatch", [&] { _handle_taking(m); });
      corvane::dispose(std::move(m));  // a large message is freed over the next frames
    }
  }

  if (!pause && !s.world.empty()) {
    std::string w = _world_name_n();
    if (w.empty()) {
      // The level a snapshot under way walks is going away: it starts again on the one that comes,
      // even when that is the same level loaded again.
      if (s.snapshot) s.snapshot_stale = true;
      s.slow_t = 0.0;
      c->flush();
      return;
    }
    const bool again = std::exchange(s.snapshot_stale, false) && s.snapshot;
    if ((w != s.world || again) && n.snapshot) stage("snapshot", [&] { n.snapshot(); });
  }

  if (!pause && !loading && !s.pending.empty() && !s.snapshot) stage("replay", [&] { _replay_pending(); });

  // A snapshot under way takes the place of the scans and ticks until it is sent. Play does not
  // change the editor's level, so it goes on being built while the editor plays.
  if (s.snapshot && n.snapshot_step) {
    // It takes the sweep's share of the frame and what the messages left of theirs.
    const double handled_s = std::min(corvane::clock::now() - handle_start, HANDLE_BUDGET_S);
    stage("snapshot", [&] { n.snapshot_step(SNAPSHOT_BUDGET_S - std::max(handled_s, 0.0)); });
    c->flush();
    return;
  }

  if (!pause && !s.world.empty()) {
    if (slow && s.cam_send && n.cam_pick_pane) stage("cam_pick_pane", [&] { n.cam_pick_pane(); });
    if (every(s.fast_t, now, FAST_INTERVAL)) {
      if (n.scan_fast) stage("scan_fast", [&] { n.scan_fast(); });
      if (s.cam_send && n.cam_tick) stage("cam_tick", [&] { n.cam_tick(); });
    }
    if (n.scan_step) stage("scan_step", [&] { n.scan_step(dt); });
    if (n.drag_settle) stage("drag_settle", [&] { n.drag_settle(false); });
    if (slow && n.dirty_meshes_tick) stage("dirty_meshes_tick", [&] { n.dirty_meshes_tick(now); });
    if (slow && elapsed(s.trash_t, now, TRASH_INTERVAL_S) && !s.trash.empty() &&
        !(n.user_in_unreal && n.user_in_unreal())) {
      s.trash_t = now;
      if (n.trash_tick) stage("trash_tick", [&] { n.trash_tick(); });
    }
    if (!s.xf_out.empty()) {
      Json items = Json::array();
      for (auto& [aid, xf] : s.xf_out.items()) items.push_back(Json::array({aid, xf}));
      _send(Json{{"t", "xf"}, {"items", std::move(items)}});
      s.xf_out = Json::object();
    }
    if (n.export_tick) stage("export_tick", [&] { n.export_tick(*c); });
    if (n.ter_tick) stage("ter_tick", [&] { n.ter_tick(); });
    if (n.grass_tick) stage("grass_tick", [&] { n.grass_tick(); });
  }
  c->flush();
}

}  // namespace corvane_editor
