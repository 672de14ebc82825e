// Frame-rate reports to Blender.
#include <algorithm>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/error.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/limits.hpp"
#include "common/pyfloat.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/link/tick.hpp"
#include "headless/platform.hpp"

namespace corvane_editor {

// True when the foreground window's thread belongs to this process; a corvane::Error from the
// platform calls counts as not in front.
bool _foreground() {
  try {
    auto h = unreal::win32::GetForegroundWindow();
    unsigned pid = 0;
    unreal::win32::GetWindowThreadProcessId(h, &pid);
    return static_cast<long long>(pid) == unreal::current_process_id();
  } catch (const corvane::Error&) {
    return false;
  }
}

void _fps_sample(double dt) {
  S& s = state();
  if (!s.fps) s.fps.emplace();
  FpsState& f = *s.fps;
  // Frame times that are not finite, not positive, or over half a second are ignored and not
  // counted.
  if (!std::isfinite(dt) || dt == 0 || dt < 0 || dt > 0.5) return;
  f.n += 1;
  // Only every fourth sample is stored, in fg while the editor is in front and otherwise in all;
  // each window drops its oldest sample past FPS_WINDOW.
  if (f.n % 4 == 0) {
    auto& q = _foreground() ? f.fg : f.all;
    q.push_back(dt);
    if (q.size() > FPS_WINDOW) q.pop_front();
  }
  double now = corvane::clock::time();
  if (!s.conn || !elapsed(f.t, now, FPS_REPORT_INTERVAL_S) || s.client_ver.value_or(1) < 7) return;
  f.t = now;
  const auto* win = f.fg.size() >= FPS_MIN_SAMPLES ? &f.fg : f.all.size() >= FPS_MIN_SAMPLES ? &f.all : nullptr;
  if (!win) return;
  std::vector<double> v(win->begin(), win->end());
  std::sort(v.begin(), v.end());
  // The median frame time is inverted: a sorted window whose middle value is 0.02 s gives 50 fps.
  double rate = 1.0 / v[v.size() / 2];
  // A rate is sent on the first report, to a new connection, or after a change over FPS_CHANGE:
  // from 50, 52.6 is sent and 52 is not.
  if (!f.sent || f.to != s.conn->serial || std::fabs(rate - *f.sent) > FPS_CHANGE * *f.sent) {
    f.sent = rate;
    f.to = s.conn->serial;
    _send(corvane::Json{{"t", "ue_fps"}, {"fps", corvane::round_to(rate, 1)}});
  }
}

}  // namespace corvane_editor
