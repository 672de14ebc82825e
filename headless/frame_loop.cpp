/*
 * Drives engine ticks on a steady clock until a signal handler or caller sets stop_requested,
 * passing each tick the real seconds since the previous tick.
 */
#include "headless/frame_loop.hpp"

#include <chrono>
#include <thread>

namespace unreal {

volatile std::sig_atomic_t stop_requested = 0;

namespace {
void on_stop_signal(int) { stop_requested = 1; }
}  // namespace

void install_stop_signals() {
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
}

long long run_frames(EngineLoop& loop, std::optional<long long> max_frames, double frame_s) {
  using clock = std::chrono::steady_clock;
  const auto frame = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(frame_s));
  auto next = clock::now();
  auto last = next;
  long long done = 0;
  while (!stop_requested && (!max_frames || done < *max_frames)) {
    auto now = clock::now();
    // The first tick gets close to zero seconds, since last starts at the loop's start.
    loop.tick(std::chrono::duration<double>(now - last).count());
    last = now;
    ++done;
    if (stop_requested) break;
    // Deadlines advance by whole frames, so a slightly late frame is made up by a shorter sleep.
    next += frame;
    // After a long stall, pick the rhythm up from now rather than racing to catch up.
    if (clock::now() > next + frame * 4) next = clock::now();
    std::this_thread::sleep_until(next);
  }
  return done;
}

}  // namespace unreal
