/*
 * Applies Blender's link options to the shared link state; turning textures off also prunes the
 * export queue.
 */
#include "editor_link/scan/options.hpp"

#include <nlohmann/json.hpp>

#include "common/pyvalue.hpp"
#include "editor_link/assets/export_queue.hpp"
#include "editor_link/link/state.hpp"

namespace corvane_editor {

using corvane::Json;

void _h_opts(const Json& m) {
  S& s = state();
  // Any other format, or a value that is not text, leaves the current format as it is.
  if (auto f = m.find("ue_format"); f != m.end() && f->is_string() && (*f == "GLB" || *f == "FBX"))
    s.ue_format = f->get<std::string>();
  auto t = m.find("ue_textures");
  if (t == m.end()) return;
  s.ue_textures = corvane::truthy(*t);
  if (*s.ue_textures) return;
  ExportQueue& q = _eq();
  decltype(q.rest) rest;
  // Only jobs tagged "mat" stay in `rest`.
  for (const auto& job : q.rest)
    if (job.second == "mat") rest.push_back(job);
  q.rest = std::move(rest);
  // The membership set is rebuilt from `geo` and what is left of `rest`, so it matches the queue
  // again.
  decltype(q.set) set(q.geo.begin(), q.geo.end());
  set.insert(q.rest.begin(), q.rest.end());
  q.set = std::move(set);
}

void _h_sel_mode(const Json& m) {
  S& s = state();
  auto on = m.find("on");
  s.sel_sync = on != m.end() && corvane::truthy(*on);
  s.sel_last.reset();
}

}  // namespace corvane_editor
