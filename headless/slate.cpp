/*
 * Runs the editor's Slate post-tick callbacks and keeps the frame counter. Handles count up from
 * 1, so tick calls the callbacks in registration order.
 */
#include "headless/slate.hpp"

#include <vector>

#include "common/error.hpp"
#include "headless/editor.hpp"

namespace unreal {

void Slate::tick(double dt) {
  ++frame_count;
  std::vector<int> handles;
  // The handles are copied first because a callback may add or erase entries; one added during a
  // tick first runs on the next tick.
  for (auto& [h, fn] : post_tick) handles.push_back(h);
  for (int h : handles) {
    auto it = post_tick.find(h);  // a callback may unregister another
    if (it != post_tick.end()) {
      // The copy keeps the callable alive even if it unregisters itself while it runs.
      auto fn = it->second;
      fn(dt);
    }
  }
}

int register_slate_post_tick_callback(std::function<void(double)> fn) {
  auto& s = editor().slate;
  int h = s.next_handle++;
  s.post_tick.emplace(h, std::move(fn));
  return h;
}

void unregister_slate_post_tick_callback(int handle) {
  if (editor().slate.post_tick.erase(handle) == 0) throw corvane::Error("unknown post-tick handle");
}

long long SystemLibrary::get_frame_count() {
  auto& s = editor().slate;
  if (s.frame_count_fails) throw corvane::Error("get_frame_count failed");
  return s.frame_count;
}

}  // namespace unreal
