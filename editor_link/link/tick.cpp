#include "editor_link/link/tick.hpp"

#include <any>
#include <string>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/error.hpp"
#include "editor_link/link/guard.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/log.hpp"
#include "editor_link/scene/instances.hpp"
#include "headless/subsystems.hpp"

namespace corvane_editor {

bool _editor_busy() {
  auto lib = _kvxf();
  if (lib && lib->has("is_editor_busy")) {
    try {
      const std::any r = lib->call("is_editor_busy");
      if (const bool* busy = std::any_cast<bool>(&r)) return *busy;
    } catch (const corvane::Error&) {
    }
  }
  try {
    auto f = state().step_frame;
    return f && unreal::SystemLibrary::get_frame_count() == *f;
  } catch (const corvane::Error&) {
    return false;
  }
}

void _tick(double dt) {
  S& s = state();
  if (s.in_tick) return;
  if (_editor_busy()) return;
  try {
    s.step_frame = unreal::SystemLibrary::get_frame_count();
  } catch (const corvane::Error&) {
  }
  _fps_sample(dt);
  s.in_tick = true;
  struct Clear {
    bool& f;
    ~Clear() { f = false; }
  } clear{s.in_tick};
  double t0 = corvane::clock::now();
  auto count_error = [&](const char* what) {
    long long n = ++s.errors;
    s.last_error = what;
    if (n < 20 || n % 500 == 0) _warn("tick error #" + std::to_string(n) + ": " + what);
  };
  auto err = guarded([&] {
    _step(dt);
    if (!s.cost) s.cost = Cost{};
    double d = corvane::clock::now() - t0;
    s.cost->total += d;
    s.cost->count += 1;
    s.cost->worst = std::max(s.cost->worst, d);
  });
  if (err) count_error(err->c_str());
}

}  // namespace corvane_editor
