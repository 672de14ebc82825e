#include "editor_link/landscape/probe.hpp"

#include <filesystem>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "editor_link/landscape/digests.hpp"
#include "editor_link/landscape/heights.hpp"
#include "editor_link/landscape/paint.hpp"
#include "editor_link/landscape/snap.hpp"
#include "editor_link/landscape/terrain.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/guard.hpp"
#include "editor_link/link/neighbours.hpp"
#include "editor_link/log.hpp"
#include "editor_link/scene/actors.hpp"
#include "headless/map_package.hpp"

namespace corvane_editor {

using corvane::Json;
using unreal::Ref;

namespace {

// Serves the first queued send; false when the queue is empty.
bool serve_queue() {
  auto& q = state().ter_q;
  if (q.empty()) return false;
  const TerrainRequest r = q.front();
  q.pop_front();
  const auto land = _find_actor(r.id).cast<unreal::Landscape>();
  if (land.expired()) return true;
  // Whatever fails under the send, Blender gets the error form: it asks only once.
  if (const auto err = guarded([&] { _ter_send(r.id, land, r.color, r.echo); })) {
    _warn("terrain export failed: " + *err);
    _send(Json{{"t", "terrain_file"}, {"id", r.id}, {"error", *err}});
  }
  return true;
}

// Whether one landscape changed since its last full send; queues it when it did.
void probe(const std::string& aid, const TerrainSendState& rec, const std::optional<std::set<std::string>>& dirty) {
  const auto land = _find_actor(aid).cast<unreal::Landscape>();
  if (land.expired() || !rec.md5 || rec.md5->empty()) return;
  const auto parts = _land_parts(land);
  if (dirty) {
    bool any = false;
    for (const auto& p : parts) any = any || dirty->count(p->get_package()->get_name()) > 0;
    if (!any) return;
  }
  const auto lay = _land_layout(land, parts);
  if (!lay || lay->ext != rec.ext) {
    state().ter_q.push_back({aid, true, false});
    return;
  }
  const std::string d = _ter_digest6(aid);
  const std::string p = _ter_export(land, *lay, d + "_probe", TER_PROBE_PNG_LEVEL);
  std::string md5;
  try {
    md5 = _md5_file(p);
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove(p, ec);
    throw;
  }
  std::error_code ec;
  std::filesystem::remove(p, ec);
  bool changed = md5 != *rec.md5;
  if (!changed) {
    const auto lays = _ter_layers(land);
    if (!lays.empty()) {
      try {
        const Json pp = _ter_export_layers(land, *lay, d + "_pprobe", lays, TER_PROBE_PNG_LEVEL);
        changed = !rec.pmd5 || _paint_md5(pp) != *rec.pmd5;
      } catch (const corvane::Error& e) {
        _warn("paint layers of " + land->get_actor_label() + ": " + e.what());
      }
    }
  }
  if (changed) state().ter_q.push_back({aid, true, false});
}

}  // namespace

void _ter_tick() {
  S& s = state();
  if (!s.ter_snap.empty()) _ter_snap_tick();
  if (serve_queue()) return;
  if (s.ter.empty()) return;
  const double now = corvane::clock::now();
  const bool in_unreal = neighbours().user_in_unreal ? neighbours().user_in_unreal() : false;
  if (in_unreal) {
    s.ter_ue_t = now;
    return;
  }
  if (s.ter_ue_t <= s.ter_probe_t) return;
  if (now - s.ter_check_t < TER_CHECK) return;
  s.ter_check_t = s.ter_probe_t = now;

  std::optional<std::set<std::string>> dirty;
  try {
    std::set<std::string> names;
    for (const auto& p : unreal::EditorLoadingAndSavingUtils::get_dirty_map_packages()) names.insert(p->get_name());
    dirty = std::move(names);
  } catch (const corvane::Error&) {
    dirty.reset();  // no filter
  }
  const auto records = s.ter;  // the queue and the records may grow while probing
  for (const auto& [aid, rec] : records) probe(aid, rec, dirty);
}

}  // namespace corvane_editor
