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
    } catch (...) {  // whatever the plugin throws, the frame counter answers
    }
  }
  try {
    auto f = state().step_frame;
    return f && unreal::SystemLibrary::get_frame_count() == *f;
  } catch (const corvane::Error&) {
    return false;
  }
}

void _tick_failed(const char* where, const Fault& f) {
  S& s = state();
  long long n = ++s.errors;
  // Ordinary errors keep their plain text; anything else is a bug, and where it struck matters.
  std::string what = f.ordinary ? f.text : std::string(where) + ": " + f.text;
  s.last_error = what;
  if (n < 20 || n % 500 == 0) _warn("tick error #" + std::to_string(n) + ": " + what);
}

void _tick(double dt) {
  S& s = state();
  if (s.in_tick) return;
  // The busy test and the frame-rate sample ask the plugin and the platform: nothing they throw
  // may reach the editor either.
  bool busy = true;
  if (auto f = contained([&] { busy = _editor_busy(); })) {
    _tick_failed("busy test", *f);
    return;
  }
  if (busy) return;
  try {
    s.step_frame = unreal::SystemLibrary::get_frame_count();
  } catch (const corvane::Error&) {
  }
  if (auto f = contained([&] { _fps_sample(dt); })) _tick_failed("frame-rate sample", *f);
  s.in_tick = true;
  struct Clear {
    bool& f;
    ~Clear() { f = false; }
  } clear{s.in_tick};
  double t0 = corvane::clock::now();
  s.stage = "frame step";
  auto err = contained([&] {
    _step(dt);
    if (!s.cost) s.cost = Cost{};
    double d = corvane::clock::now() - t0;
    s.cost->total += d;
    s.cost->count += 1;
    s.cost->worst = std::max(s.cost->worst, d);
  });
  if (err) _tick_failed(s.stage, *err);
  s.stage = "frame step";
}

}  // namespace corvane_editor
