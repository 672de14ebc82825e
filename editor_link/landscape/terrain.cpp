/*
 * Sending landscapes to Blender. The "need_terrain" handler, _ter_send_later and _ter_send_paint
 * add requests to state().ter_q through queue_once, to be run later. _ter_send instead runs
 * begin_terrain_send and advance_terrain_send to completion between busy notices. Helpers build
 * the exchange-file stem, the six-digit id digest, the per-id send record and the failure answer,
 * which pairs a warning with one "terrain_file" or "terrain_paint" carrying the error.
 */
#include "editor_link/landscape/terrain.hpp"

#include <cstdio>
#include <limits>
#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/digests.hpp"
#include "editor_link/landscape/capture.hpp"
#include "editor_link/landscape/digests.hpp"
#include "editor_link/landscape/heights.hpp"
#include "editor_link/landscape/layout.hpp"
#include "editor_link/landscape/look_record.hpp"
#include "editor_link/landscape/paint.hpp"
#include "editor_link/landscape/send_job.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/dispatch.hpp"
#include "editor_link/log.hpp"
#include "editor_link/scene/actors.hpp"
#include "editor_link/scene/names.hpp"

namespace corvane_editor {

using corvane::Json;
using unreal::Ref;

std::string ter_seconds(double t) {
  char buf[64];
  // Rounds to two decimals: 3.14159 gives "3.14".
  std::snprintf(buf, sizeof buf, "%.2f", t);
  return buf;
}

Json ter_ext_json(const std::array<long long, 4>& e) { return Json::array({e[0], e[1], e[2], e[3]}); }

std::string _ter_stem(const std::string& aid, const Ref<unreal::Landscape>& land) {
  // Example: a safe label Hills and digest a1b2c3 give "Hills_a1b2c3_".
  return _safe(land->get_actor_label(), 32) + "_" + _ter_digest6(aid) + "_";
}

TerrainSendState& _ter_state(const std::string& aid) {
  auto& ter = state().ter;
  // Linear search by id; a missing id is appended with an empty record and that new record is
  // returned.
  for (auto& [id, st] : ter)
    if (id == aid) return st;
  return ter.emplace_back(aid, TerrainSendState{}).second;
}

std::string _ter_digest6(const std::string& aid) { return corvane::md5_hex(aid).substr(0, 6); }

namespace {

// Queues `r` unless the same send is queued already: it would send the same, so a client that
// imports faster than the sends go out grows the queue by one entry per landscape and kind at most.
void queue_once(const TerrainRequest& r) {
  auto& q = state().ter_q;
  // A duplicate needs all five fields equal; requests differing in any flag stay queued side by
  // side.
  for (const auto& o : q)
    if (o.id == r.id && o.color == r.color && o.echo == r.echo && o.paint_echo == r.paint_echo &&
        o.paint_only == r.paint_only)
      return;
  q.push_back(r);
}

}  // namespace

void _h_need_terrain(const Json& m) {
  const auto it = m.find("id");
  // A missing, non-string or empty id gets no answer at all.
  if (it == m.end() || !it->is_string() || it->get<std::string>().empty()) return;
  const std::string& aid = it->get_ref<const std::string&>();
  std::string why;
  // An unknown id is answered at once in the full-send failure form, and nothing is queued.
  if (_ter_landscape(aid, why).expired()) return _ter_send_failed(aid, why, false);
  // Queued twice, it would be sent twice; an echo or paint-only send of it queued meanwhile sends
  // something else and does not count.
  queue_once({aid, true, false, false, false});
}

Ref<unreal::Landscape> _ter_landscape(const std::string& aid, std::string& why) {
  const ActorRef actor = _find_actor(aid);
  auto land = actor.cast<unreal::Landscape>();
  if (land.expired()) why = actor.expired() ? "landscape not found" : "not a landscape";
  return land;
}

void _ter_send_failed(const std::string& aid, const std::string& err, bool paint_only) {
  _warn("terrain export failed: " + err);
  _send(Json{{"t", paint_only ? "terrain_paint" : "terrain_file"}, {"id", aid}, {"error", err}});
}

void _ter_send_later(const std::string& aid, bool color, bool echo, bool paint_echo) {
  queue_once({aid, color, echo, paint_echo, false});
}

void _ter_send(const std::string& aid, const Ref<unreal::Landscape>& land, bool color, bool echo, bool paint_echo) {
  _busy(std::string("sending the landscape"));
  try {
    _ter_send_now(aid, land, color, echo, paint_echo);
  } catch (...) {
    // The busy notice is cleared before the error is rethrown, and again on normal return below.
    _busy(std::nullopt);
    throw;
  }
  _busy(std::nullopt);
}

void _ter_send_now(const std::string& aid, const Ref<unreal::Landscape>& land, bool color, bool echo,
                   bool paint_echo) {
  // When begin_terrain_send yields a job, an infinite limit lets advance_terrain_send finish it
  // within this call.
  if (auto job = begin_terrain_send(aid, land, color, echo, paint_echo))
    advance_terrain_send(*job, std::numeric_limits<double>::infinity());
}

void _ter_send_paint(const std::string& aid, const Ref<unreal::Landscape>&, bool color) {
  // The landscape handle is unused here; paint_only set means this request never merges with a
  // full send of the same id.
  queue_once({aid, color, false, false, true});
}

}  // namespace corvane_editor
