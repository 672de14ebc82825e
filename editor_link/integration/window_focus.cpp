/*
 * Finds a process's main window and moves the foreground between the editor and Blender. Before a
 * "show" message is sent and flushed, _allow_front grants Blender's process (state().client_pid)
 * the right to take the foreground. Each helper swallows desktop failures.
 */
#include "editor_link/integration/window_focus.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/pyvalue.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/server.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/log.hpp"
#include "editor_link/scene/editor_access.hpp"
#include "headless/actor.hpp"
#include "headless/window_list.hpp"

namespace corvane_editor {

namespace win32 = unreal::win32;
using corvane::Json;

long long _win_of(const Json& pid) {
  try {
    const long long want = corvane::to_int(pid);
    std::vector<win32::HWND> found;
    win32::EnumWindows(
        [&](win32::HWND h, long long) {
          unsigned owner_pid = 0;
          win32::GetWindowThreadProcessId(h, &owner_pid);
          // GetWindow(h, 4) returning 0 keeps only windows without an owner, matching the header's
          // unowned rule.
          if (owner_pid == want && win32::IsWindowVisible(h) && win32::GetWindow(h, 4) == 0) found.push_back(h);
          return true;
        },
        0);
    win32::HWND best = 0;
    long long best_area = 0;
    for (win32::HWND h : found) {
      win32::RECT r;
      win32::GetWindowRect(h, &r);  // a failed call leaves the rectangle empty
      // The largest area wins, and on a tie the first window found is kept. Since best_area starts
      // at 0, a zero-area window is never chosen and an empty result gives 0.
      const long long area = static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
      if (area > best_area) {
        best = h;
        best_area = area;
      }
    }
    return best;
  } catch (const std::exception&) {
    return 0;
  }
}

void _to_front() {
  try {
    const win32::HWND w = _win_of(unreal::current_process_id());
    if (!w) return;
    // A minimised window is restored before it is raised.
    if (win32::IsIconic(w)) win32::ShowWindow(w, 9);
    win32::SetForegroundWindow(w);
  } catch (const std::exception&) {
  }
}

void _allow_front(const Json& pid) {
  try {
    if (!corvane::truthy(pid)) return;
    win32::AllowSetForegroundWindow(static_cast<unsigned>(corvane::to_int(pid)));
  } catch (const std::exception&) {
  }
}

bool show_in_blender() {
  S& s = state();
  std::shared_ptr<Conn> conn = s.conn;
  if (!conn || conn->closed) {
    _warn("Show in Blender: Blender isn't connected");
    return false;
  }
  if (s.client_ver.value_or(1) < 6) {
    _warn("Show in Blender needs the Blender add-on 1.9.2 or later");
    return false;
  }
  Json ids = Json::array();
  for (const auto& actor : _eas().get_selected_level_actors()) {
    std::string path = actor->get_path_name();
    // A selected landscape proxy that is not linked itself stands for its landscape actor. This
    // lets selecting a proxy show the linked landscape.
    if (!s.known.count(path) && actor->is_a<unreal::LandscapeProxy>() && !actor->is_a<unreal::Landscape>()) {
      try {
        auto land = actor.cast<unreal::LandscapeProxy>()->get_landscape_actor();
        if (!land.is_none()) path = land->get_path_name();
      } catch (const std::exception&) {
      }
    }
    // Duplicates are dropped, so two proxies of the same landscape give one id.
    if (s.known.count(path) && std::find(ids.begin(), ids.end(), Json(path)) == ids.end()) ids.push_back(path);
  }
  if (ids.empty()) {
    _warn("Show in Blender: select actors that are linked to Blender first");
    return false;
  }
  // The grant comes before the send, so Blender already holds the right to come forward when it
  // handles "show".
  _allow_front(s.client_pid);
  conn->send(Json{{"t", "show"}, {"ids", std::move(ids)}});
  conn->flush();
  return true;
}

}  // namespace corvane_editor
