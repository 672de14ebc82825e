/*
 * Queues the mesh and material exports Blender asks for and serves them from a per-frame tick.
 * Requests are checked, split into (path, phase) jobs and kept from repeating through the queue's
 * set. Each tick serves geometry jobs while its budget lasts, then at most one job from the other
 * lane. Every job served sends one answer, which carries an empty file and the error text when the
 * export fails.
 */
#include "editor_link/assets/export_queue.hpp"

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/assets/asset_records.hpp"
#include "editor_link/assets/export_files.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/neighbours.hpp"
#include "editor_link/log.hpp"
#include "editor_link/scene/overrides.hpp"
#include "headless/packages.hpp"

namespace corvane_editor {

using corvane::Json;

ExportQueue& _eq() {
  S& s = state();
  if (!s.eq) s.eq.emplace();
  return *s.eq;
}

void _eq_add(const std::string& path, const std::string& phase) {
  ExportQueue& q = _eq();
  auto job = std::make_pair(path, phase);
  // The set holds the jobs of both lanes, so asking again for a (path, phase) that is still queued
  // adds nothing.
  if (q.set.count(job)) return;
  q.set.insert(job);
  (phase == "geo" ? q.geo : q.rest).push_back(std::move(job));
}

namespace {

// The texts of a list member; missing or null gives none. Anything that is not a list of texts is
// refused whole, before a job is queued.
std::vector<Json> text_list(const Json& m, const char* member, const char* type) {
  auto it = m.find(member);
  if (it == m.end() || it->is_null()) return {};
  // Null entries pass this check and are handed back as they are, so each caller decides what to
  // do with them.
  bool ok = it->is_array();
  if (ok)
    for (const auto& e : *it) ok = ok && (e.is_string() || e.is_null());
  if (!ok) throw corvane::Error(std::string(type) + ": \"" + member + "\" must be a list of texts");
  return it->get<std::vector<Json>>();
}

bool user_in_unreal() {
  // A hook that was never set counts as the user not being in the editor.
  auto f = neighbours().user_in_unreal;
  return f && f();
}

void serve_mesh(const std::string& path, const std::string& phase) {
  try {
    const std::string f = _export_asset(path, phase);
    Json msg{{"t", "mesh_file"}, {"asset", path}, {"file", f}, {"key", _asset_entry(path)["key"]}, {"phase", phase}};
    auto obj = unreal::load_asset(path);
    if (!obj.expired()) {
      auto sm = obj.cast<unreal::StaticMesh>();
      if (sm.expired()) throw corvane::Error("'" + obj->get_class().get_name() + "' object has no static_materials");
      msg["slot_mats"] = _slot_mats(sm);
    }
    std::string lower = f;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // An FBX file gives the geometry. With textures on, a GLB of the same mesh is also exported
    // for its materials; if that export fails, the mesh is still sent and only a warning is
    // logged.
    if (lower.ends_with(".fbx") && phase != "geo" && textures_on()) {
      try {
        msg["mat_file"] = _export_asset(path, "full", true);
      } catch (const std::exception& e2) {
        _warn("materials of " + path + ": " + e2.what());
      }
    }
    _send(msg);
  } catch (const std::exception& e) {
    _send(Json{{"t", "mesh_file"}, {"asset", path}, {"file", ""}, {"phase", phase}, {"error", e.what()}});
    _warn(e.what());
  }
}

void serve_material(const std::string& path) {
  try {
    const std::string f = _export_material(path);
    _send(Json{{"t", "mat_file"}, {"path", path}, {"file", f}});
  } catch (const std::exception& e) {
    _send(Json{{"t", "mat_file"}, {"path", path}, {"file", ""}, {"error", e.what()}});
    _warn(e.what());
  }
}

}  // namespace

void _h_need_mesh(const Json& m) {
  const std::vector<Json> assets = text_list(m, "assets", "need_mesh");
  const S& s = state();
  std::vector<const char*> phases;
  // For example, with GLB, textures on and no "full" flag, each asset first gets a "geo" job,
  // which is served early, and then a "full" job.
  if (s.ue_format == "FBX")
    phases = {"full"};
  else if (!textures_on())
    phases = {"geo"};
  else if (m.contains("full") && corvane::truthy(m["full"]))
    phases = {"full"};
  else
    phases = {"geo", "full"};
  for (const Json& p : assets)
    for (const char* ph : phases) _eq_add(p.is_string() ? p.get<std::string>() : std::string(), ph);
}

void _h_need_mat(const Json& m) {
  for (const Json& p : text_list(m, "paths", "need_mat"))
    if (p.is_string() && !p.get<std::string>().empty()) _eq_add(p.get<std::string>(), "mat");
}

void _export_tick(Conn& c) {
  ExportQueue& q = _eq();
  if ((q.geo.empty() && q.rest.empty()) || c.pending_size() != 0) return;
  const double end = corvane::clock::now() + EXPORT_BUDGET_S;
  // `now` is read once, so the spacing check and the new full_t both use the time the tick
  // started.
  const double now = corvane::clock::now();
  S& s = state();
  while ((!q.geo.empty() || !q.rest.empty()) && corvane::clock::now() < end) {
    std::pair<std::string, std::string> job;
    if (!q.geo.empty()) {
      job = std::move(q.geo.front());
      q.geo.pop_front();
    } else {
      // For example, with full_t at 10.0 and a tick starting at 10.1, only 0.1 s has passed, which
      // is less than 0.25 s, so the job stays queued.
      if (now - s.full_t < EXPORT_FULL_SPACING_S || user_in_unreal()) return;
      s.full_t = now;
      job = std::move(q.rest.front());
      q.rest.pop_front();
    }
    // The job leaves the set before it is served, so a later request for it is queued again.
    q.set.erase(job);
    const auto& [path, phase] = job;
    if (phase == "mat") {
      serve_material(path);
      return;
    }
    serve_mesh(path, phase);
    // Only geometry jobs let the loop go on; a full or material job ends the tick.
    if (phase != "geo") return;
  }
}

}  // namespace corvane_editor
