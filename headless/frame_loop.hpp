#pragma once
// The editor process's main loop: engine frames at a steady rhythm until a stop is requested.
#include <csignal>
#include <optional>

#include "headless/engine_loop.hpp"

namespace unreal {

// Set by SIGINT and SIGTERM once install_stop_signals() ran (or by anyone who wants the loop to end).
extern volatile std::sig_atomic_t stop_requested;
// Routes SIGINT and SIGTERM to stop_requested.
void install_stop_signals();

// Runs engine frames about every `frame_s` seconds until stop_requested is set or `max_frames`
// frames have run; a stop requested during a frame ends the loop after that frame. Returns the
// number of frames run.
long long run_frames(EngineLoop& loop, std::optional<long long> max_frames, double frame_s = 1.0 / 60);

}  // namespace unreal
