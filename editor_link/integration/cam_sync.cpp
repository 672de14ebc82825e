/*
 * Carries the camera both ways between Blender and the synced pane through shared state. The tick
 * compares the pane's state with state().cam_last and sends only on a change. _h_cam, _h_cam_get,
 * _h_cam_mode and the pane switch set or clear cam_last, so Blender's own camera is not echoed
 * back and a newly chosen pane is sent. _on_cam_moved and _cam_pick_pane change state().cam_key,
 * which _cam_key then hands to every other call.
 */
#include "editor_link/integration/cam_sync.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/integration/cam_state.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/scene/actors.hpp"
#include "editor_link/scene/names.hpp"
#include "headless/viewport.hpp"

namespace corvane_editor {

using corvane::Json;

namespace {

// Field of view limits for a camera from Blender, in degrees.
constexpr double FOV_MIN = 5.0;
constexpr double FOV_MAX = 170.0;

// The numbers of Blender's camera: at least nine, all finite (a NaN would leave the pane unusable).
std::vector<double> cam_numbers(const Json& m) {
  // Example: nine numbers such as [0,0,0,1,0,0,0,0,1] pass, and eight raise. _h_cam reads only the
  // tenth number beyond the nine.
  auto it = m.find("c");
  if (it == m.end() || !it->is_array() || it->size() < 9)
    throw corvane::Error("cam needs c with at least nine numbers");
  std::vector<double> c;
  for (const Json& v : *it) {
    const double x = corvane::to_float(v);
    if (!std::isfinite(x)) throw corvane::Error("cam: c holds a number that is not finite");
    c.push_back(x);
  }
  return c;
}

}  // namespace

void _on_cam_moved(const std::array<double, 3>&, const std::array<double, 3>&, int vtype, int) {
  try {
    // Only perspective panes take over; moving an orthographic pane leaves the key as it was.
    if (vtype == static_cast<int>(unreal::LevelViewportType::LVT_PERSPECTIVE))
      state().cam_key = _les().get_active_viewport_config_key();
  } catch (const std::exception&) {
    // The synced pane stays as it was; nothing may raise into the editor's event.
  }
}

void _cam_pick_pane() {
  S& s = state();
  std::string active;
  try {
    active = _les().get_active_viewport_config_key();
  } catch (const corvane::Error&) {
    return;
  }
  // When the active pane is already synced, the probe is cleared so that a later switch starts
  // from a fresh probe.
  if (s.cam_key && active == *s.cam_key) {
    s.cam_probe = nullptr;
    return;
  }
  auto info = _les().get_level_viewport_camera_info(active);
  if (!info) return;
  const unreal::Rotator& rot = info->second;
  Json probe = Json::array({_r(rot.pitch, 3), _r(rot.yaw, 3), active});
  Json prev = std::move(s.cam_probe);
  s.cam_probe = probe;
  // A switch needs two probes of the same pane in a row with a changed pitch or yaw, so a pane
  // that was only clicked does not take over. Clearing cam_last makes the next tick send the new
  // pane's camera.
  if (prev.is_array() && prev.size() == 3 && prev[2] == probe[2] && (prev[0] != probe[0] || prev[1] != probe[1])) {
    s.cam_key = active;
    s.cam_last = nullptr;
  }
}

void _cam_tick() {
  S& s = state();
  Json c = _cam_state();
  // A null cam_last makes _cam_equal false, so the first tick after a reset sends.
  if (c.is_null() || _cam_equal(c, s.cam_last)) return;
  s.cam_last = c;
  _send(Json{{"t", "cam"}, {"c", std::move(c)}});
}

void _h_cam(const Json& m) {
  const std::vector<double> c = cam_numbers(m);
  const std::string key = _cam_key();
  const unreal::Rotator rot = unreal::MathLibrary::make_rot_from_xz({c[3], c[4], c[5]}, {c[6], c[7], c[8]});
  unreal::LevelEditorSubsystem les = _les();
  les.set_level_viewport_camera_info({c[0], c[1], c[2]}, rot, key);
  // A field of view of 0, or none at all, leaves the pane's own. Other values are clamped to
  // 5..170, so 179 becomes 170.
  if (c.size() > 9 && c[9] != 0.0) les.set_level_viewport_fov(std::clamp(c[9], FOV_MIN, FOV_MAX), key);
  // Keeps what the pane reads back rather than Blender's numbers, since rounding and clamping
  // could differ and the tick would then echo.
  state().cam_last = _cam_state(key);
  _invalidate_viewports();
}

void _h_cam_mode(const Json& m) {
  S& s = state();
  auto it = m.find("send");
  s.cam_send = it != m.end() && corvane::truthy(*it);
  s.cam_last = nullptr;
}

void _h_cam_get(const Json&) {
  Json c = _cam_state();
  if (c.is_null()) return;
  state().cam_last = c;
  _send(Json{{"t", "cam"}, {"c", std::move(c)}, {"snap", true}});
}

}  // namespace corvane_editor
