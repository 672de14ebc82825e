#pragma once
// Slate post-tick callbacks and the engine frame counter, as far as the link needs them.
#include <functional>
#include <map>

namespace unreal {

struct Slate {
  std::map<int, std::function<void(double)>> post_tick;  // by handle, in registration order
  int next_handle = 1;
  long long frame_count = 0;
  bool frame_count_fails = false;  // tests
  // One editor frame: the frame counter moves on, then every post-tick callback runs with dt.
  void tick(double dt);
};

int register_slate_post_tick_callback(std::function<void(double)> fn);
void unregister_slate_post_tick_callback(int handle);  // an unknown handle throws corvane::Error

struct SystemLibrary {
  static long long get_frame_count();
};

}  // namespace unreal
