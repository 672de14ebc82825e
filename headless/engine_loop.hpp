#pragma once
// The engine's frame counter and the Slate post-tick callbacks. Slate can tick more than once in
// one engine frame (a modal window pumps it), so the two advance separately.
#include <cstdint>
#include <functional>
#include <vector>

namespace unreal {

class EngineLoop {
 public:
  using Callback = std::function<void(double)>;
  using Handle = int;

  Handle register_slate_post_tick_callback(Callback cb);
  void unregister_slate_post_tick_callback(Handle h);
  std::size_t callback_count() const { return callbacks_.size(); }

  // One engine frame: the frame counter moves on, then Slate ticks once.
  void tick(double dt);
  // A further Slate tick within the current engine frame.
  void slate_tick(double dt);
  std::uint64_t frame_count() const { return frame_; }

 private:
  std::uint64_t frame_ = 0;
  Handle next_ = 1;
  std::vector<std::pair<Handle, Callback>> callbacks_;
};

}  // namespace unreal
