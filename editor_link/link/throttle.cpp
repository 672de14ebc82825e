/*
 * Turns off the editor's background CPU throttle while Blender is linked and puts the user's value
 * back on disconnect; a failing settings call only logs a warning.
 */
#include "editor_link/link/throttle.hpp"

#include "common/error.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/log.hpp"
#include "headless/settings.hpp"

namespace corvane_editor {

void _set_throttle(bool connected) {
  S& s = state();
  try {
    auto& ps = unreal::load_editor_performance_settings(unreal::EDITOR_PERFORMANCE_SETTINGS);
    if (connected) {
      // The value is saved only when none is held yet, so a repeated connect does not record the
      // forced false as the user's own setting.
      if (!s.throttle_saved) s.throttle_saved = ps.get_editor_property("bThrottleCPUWhenNotForeground");
      ps.set_editor_property("bThrottleCPUWhenNotForeground", false);
    } else if (s.throttle_saved) {
      ps.set_editor_property("bThrottleCPUWhenNotForeground", *s.throttle_saved);
      s.throttle_saved.reset();
    }
  } catch (const corvane::Error& e) {
    _warn(std::string("throttle setting: ") + e.what());
  }
}

}  // namespace corvane_editor
