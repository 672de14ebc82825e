// corvane-host: the headless editor's frame loop. Grows into the link server over the demo level.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "editor_link/link/server.hpp"
#include "editor_link/log.hpp"
#include "headless/editor.hpp"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::optional<int> port;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--port") port = std::atoi(argv[++i]);
  unreal::Editor ed;
  ed.output_log.echo = true;
  corvane_editor::_log("headless editor running");
  corvane_editor::start(port);  // the link server, as the editor's start-up script does
  while (!g_stop) {
    ed.slate.tick(0.016);
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  corvane_editor::stop();
  return 0;
}
