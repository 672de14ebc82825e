#include "editor_link/link/tick.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/error.hpp"
#include "editor_link/link/guard.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/log.hpp"
#include "headless/plugin_library.hpp"
#include "headless/subsystems.hpp"

namespace corvane_editor {

namespace {
// The plugin's function library, looked up anew on every call.
unreal::FoliageLibrary* kvxf() {
  if (auto* l = unreal::find_foliage_library("CorvaneFoliageLibrary")) return l;
  return unreal::find_foliage_library("HalbrynFoliageLibrary");
}
}  // namespace

bool _editor_busy() {
  unreal::FoliageLibrary* lib = kvxf();
  if (lib && lib->is_editor_busy) {
    try {
      return lib->is_editor_busy();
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
