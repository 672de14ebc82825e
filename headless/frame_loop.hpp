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
// Has the process keep the memory it frees for its next requests, as the editor's own allocator
// does. The C library's hands every freed block of over 32 MiB (and memory at the top of its heap)
// back to the system and maps the next one afresh: a page fault per 4 KiB, which made a large
// import or message cost several times its work.
void keep_freed_memory();

// Runs engine frames about every `frame_s` seconds until stop_requested is set or `max_frames`
// frames have run; a stop requested during a frame ends the loop after that frame. Returns the
// number of frames run.
long long run_frames(EngineLoop& loop, std::optional<long long> max_frames, double frame_s = 1.0 / 60);

}  // namespace unreal
