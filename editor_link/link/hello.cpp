#include "editor_link/link/hello.hpp"

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "editor_link/link/cache.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/dispatch.hpp"
#include "editor_link/link/neighbours.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/link/state.hpp"
#include "headless/platform.hpp"

namespace corvane_editor {

using corvane::Json;

// Protocol versions from which the editor sends or allows a feature (the readers compare
// `client_ver`, default 1, with these):
//    2  client not ready at its hello: "spawn", "dup", "delete" wait for "synced"   (_h_hello, _handle)
//    3  landscape grass is mirrored                                                 (_grass_on)
//    4  group records carry spline components; text render actors are in scope     (_spline_comps, _in_scope)
//    5  "terrain_file" carries "look"                                               (_ter_send_now)
//    6  "busy" notices; "show" from Show in Blender and the toolbar click           (_busy, show_in_blender,
//       toolbar_click); a new client's own hello "version" of 6 or more is refused
//       while the linked one is alive unless it asks to take over                   (_cands_tick)
//    7  paint sends back only the layers; "ue_fps"; "brush" pushes                   (_h_terrain_weights_now,
//                                                                                    _fps_sample, _brush_watch)
void _h_hello(const Json& m) {
  S& s = state();
  double ver = 1;
  if (auto it = m.find("version"); it != m.end()) {
    // Stored as it came, a non-number would make every later version check fail.
    if (!it->is_number()) throw corvane::Error("\"version\" must be a number, not " + corvane::py_repr(*it));
    ver = it->get<double>();
  }
  auto get = [&](const char* k, Json dflt) {
    auto it = m.find(k);
    return it == m.end() ? dflt : *it;
  };
  s.client = get("client", "?");
  s.client_ver = ver;
  s.client_ready = ver < 2;
  if (auto it = m.find("scope"); it != m.end() && it->is_object()) {
    if (auto parse = neighbours().parse_scope) s.scope = parse(*it);
  }
  // Taken, not copied, where it can be: Blender's list can hold a million ids.
  Json have = _take_member(m, "have");
  s.client_have = have.is_array() ? std::move(have) : Json();
  s.client_pid = get("pid", nullptr);
  s.asking = nullptr;

  auto& n = neighbours();
  Json answer = Json::object();
  answer["t"] = "hello";
  answer["version"] = VERSION;
  answer["project"] = _project_name_n();
  answer["cache"] = cache_dir();
  answer["link_root"] = LINK_ROOT;
  answer["pid"] = unreal::current_process_id();
  answer["ov_slots"] = true;
  answer["coll"] = true;
  answer["expo"] = true;
  answer["rel"] = n.plugin_release ? n.plugin_release() : std::string();
  answer["dev"] = n.dev_install ? !n.dev_install().empty() : false;
  _send(answer);
  _toolbar_update_n();
  if (n.snapshot) n.snapshot();
}

}  // namespace corvane_editor
