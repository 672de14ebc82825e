/*
 * Both reads return the innermost live Manual's values if one exists, or else the steady and
 * system clocks in seconds; each Manual links to the one before it through prev_, so they must be
 * destroyed in reverse order of creation to restore the previous one.
 */
#include "common/clock.hpp"

#include <chrono>

namespace corvane::clock {
namespace {
Manual* g_manual = nullptr;
}

double now() {
  if (g_manual) return g_manual->mono;
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double time() {
  if (g_manual) return g_manual->wall;
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

Manual::Manual(double m, double w) : mono(m), wall(w), prev_(g_manual) { g_manual = this; }
Manual::~Manual() { g_manual = prev_; }
void Manual::advance(double s) {
  mono += s;
  wall += s;
}
void Manual::set(double m, double w) {
  mono = m;
  wall = w;
}

}  // namespace corvane::clock
