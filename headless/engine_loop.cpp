#include "headless/engine_loop.hpp"

#include <algorithm>

namespace unreal {

EngineLoop::Handle EngineLoop::register_slate_post_tick_callback(Callback cb) {
  callbacks_.emplace_back(next_, std::move(cb));
  return next_++;
}

void EngineLoop::unregister_slate_post_tick_callback(Handle h) {
  std::erase_if(callbacks_, [h](auto& p) { return p.first == h; });
}

void EngineLoop::tick(double dt) {
  ++frame_;
  slate_tick(dt);
}

void EngineLoop::slate_tick(double dt) {
  // A callback may unregister itself or register another; run the ones present at the start.
  auto run = callbacks_;
  for (auto& [h, cb] : run) {
    bool still = std::any_of(callbacks_.begin(), callbacks_.end(), [h = h](auto& p) { return p.first == h; });
    if (still) cb(dt);
  }
}

}  // namespace unreal
