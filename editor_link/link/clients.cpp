#include "editor_link/link/clients.hpp"

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "editor_link/link/coalesce.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/dispatch.hpp"
#include "editor_link/link/limits.hpp"
#include "editor_link/link/neighbours.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/link/server.hpp"
#include "editor_link/link/socket.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/link/tables.hpp"
#include "editor_link/link/throttle.hpp"
#include "editor_link/log.hpp"

namespace corvane_editor {

using corvane::Json;

namespace {
// Whether the linked Blender is still there: a peek that finds the peer closed, or fails, means gone.
bool link_alive(Conn& c) {
  IoResult r = c.sock->peek();
  if (r.status == IoStatus::would_block || r.status == IoStatus::interrupted) return true;
  if (r.status == IoStatus::error || r.n == 0) {
    c.close();
    return false;
  }
  return true;
}

// Whether a candidate's hello claims a version older than the take-over rule. A version that is not
// a number claims nothing: such a client does not push a live link aside.
bool older_than_6(const Json& hello) {
  auto it = hello.find("version");
  if (it == hello.end()) return true;
  return it->is_number() && it->get<double>() < 6;
}
}  // namespace

void _accept() {
  S& s = state();
  if (!s.server) return;
  Accepted a = s.server->accept();
  if (!a.sock) return;
  if (s.conn && !s.conn->closed) {
    // Vetted on a small budget of its own, so that it cannot starve the linked Blender.
    s.cands.push_back({std::make_shared<Conn>(std::move(a.sock), a.addr, CAND_LIMITS), corvane::clock::now()});
    return;
  }
  _take(std::make_shared<Conn>(std::move(a.sock), a.addr));
}

void _cands_tick() {
  S& s = state();
  std::vector<Cand> cands = std::move(s.cands);
  s.cands.clear();
  std::vector<Cand> keep;
  for (std::size_t i = 0; i < cands.size(); ++i) {
    Cand& cand = cands[i];
    if (cand.conn->closed) continue;
    std::vector<Json> batch = cand.conn->read();
    const Json* hello = nullptr;
    for (const auto& m : batch)
      if (msg_type(m) == "hello") {
        hello = &m;
        break;
      }
    if (!hello) {
      if (!elapsed(cand.t, corvane::clock::now(), CAND_HELLO_TIMEOUT_S))
        keep.push_back(cand);
      else
        cand.conn->close();
      continue;
    }
    auto cur = s.conn;
    if (cur && !cur->closed) link_alive(*cur);
    auto tk = hello->find("takeover");
    bool takeover = tk != hello->end() && corvane::truthy(*tk);
    if (!cur || cur->closed || takeover || older_than_6(*hello)) {
      _take(cand.conn);
      for (std::size_t j = i + 1; j < cands.size(); ++j) cands[j].conn->close();
      for (auto& k : keep) k.conn->close();
      keep.clear();
      s.cands.clear();
      // The hello and what came with it are served by this frame's step like any batch of the
      // link's: what follows the hello waits behind its snapshot, as after a first hello.
      for (Json& m : _coalesce(std::move(batch))) s.inbox.push_back(std::move(m));
      break;
    }
    cand.conn->send(Json{{"t", "refused"},
                         {"msg", "Another Blender is linked to this Unreal editor - press Connect to take over"}});
    cand.conn->flush();
    cand.conn->close();
    _log("refused a second Blender (" + cand.conn->where() + "): another one is linked");
  }
  // Candidates accepted while the take-over's messages were handled stay in the list.
  for (auto& k : keep) s.cands.push_back(std::move(k));
}

void _take(std::shared_ptr<Conn> conn) {
  S& s = state();
  if (s.conn && s.conn != conn) {
    s.conn->close();
    if (auto gone = neighbours().client_gone) gone();
  }
  s.conn = conn;
  conn->limits = LINK_LIMITS;
  _reset_scan_state();
  s.client_ready = false;
  s.xf_out = Json::object();
  s.sent_assets.clear();
  s.busy_what.reset();  // a new connection has been told of nothing yet
  _set_throttle(true);
  _log("Blender connected from " + conn->where());
}

}  // namespace corvane_editor
