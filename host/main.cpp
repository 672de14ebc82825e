// corvane-host: the headless editor's frame loop. Grows into the link server over the demo level.
#include <chrono>
#include <csignal>
#include <thread>

#include "editor_link/log.hpp"
#include "headless/editor.hpp"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }
}  // namespace

int main() {
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  unreal::Editor ed;
  ed.output_log.echo = true;
  corvane_editor::_log("headless editor running");
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(16));
  return 0;
}
