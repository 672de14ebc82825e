/*
 * Reads the synced pane's camera into the ten-number form the header describes, and compares two
 * such forms within per-number tolerances. _cam_key keeps the pane key in shared state once it is
 * first needed, so later reads follow that pane until other code changes state().cam_key.
 */
#include "editor_link/integration/cam_state.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "common/pyvalue.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/scene/names.hpp"

namespace corvane_editor {

using corvane::Json;

unreal::LevelEditorSubsystem _les() { return unreal::get_editor_subsystem<unreal::LevelEditorSubsystem>(); }

std::string _cam_key() {
  S& s = state();
  // An empty stored key is treated like an unset one, so the viewport calls never get an empty
  // key.
  if (!s.cam_key || s.cam_key->empty()) s.cam_key = _les().get_active_viewport_config_key();
  return *s.cam_key;
}

Json _cam_state(const std::string& key) {
  unreal::LevelEditorSubsystem les = _les();
  const std::string k = key.empty() ? _cam_key() : key;
  auto info = les.get_level_viewport_camera_info(k);
  if (!info) return nullptr;
  const auto& [loc, rot] = *info;
  const unreal::Vector fwd = unreal::MathLibrary::get_forward_vector(rot);
  const unreal::Vector up = unreal::MathLibrary::get_up_vector(rot);
  double fov = les.get_level_viewport_fov(k);
  // A reported field of view of exactly 0 becomes 90 degrees, so no zero angle goes out.
  if (fov == 0.0) fov = 90.0;
  return Json::array({_r(loc.x, 3), _r(loc.y, 3), _r(loc.z, 3), _r(fwd.x, 6), _r(fwd.y, 6), _r(fwd.z, 6),
                      _r(up.x, 6), _r(up.y, 6), _r(up.z, 6), _r(fov, 3)});
}

bool _cam_equal(const Json& a, const Json& b) {
  if (a.is_null() || b.is_null()) return false;
  // Location in cm, the two unit vectors, the field of view in degrees.
  static constexpr double TOLERANCE[10] = {0.05, 0.05, 0.05, 2e-05, 2e-05, 2e-05, 2e-05, 2e-05, 2e-05, 0.01};
  // Both states need at least ten entries, since at() raises on shorter arrays. Example: x values
  // 0.04 cm apart still agree, but 0.06 cm apart do not.
  for (std::size_t i = 0; i < 10; ++i)
    if (std::fabs(corvane::to_float(a.at(i)) - corvane::to_float(b.at(i))) > TOLERANCE[i]) return false;
  return true;
}

}  // namespace corvane_editor
