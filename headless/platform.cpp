/*
 * Answers process, environment and window queries from the editor's Platform record, which tests
 * fill in. Only environment lookups fall back to the real process.
 */
#include "headless/platform.hpp"

#include <unistd.h>

#include <cstdlib>

#include "common/error.hpp"
#include "headless/editor.hpp"

namespace unreal {

Platform::Platform() : process_id(static_cast<int>(::getpid())) {}

int current_process_id() { return editor().platform.process_id; }

std::optional<std::string> get_env(const std::string& name) {
  auto& env = editor().platform.env;
  // An override wins even when it holds nullopt, and that nullopt is returned as is.
  if (auto it = env.find(name); it != env.end()) return it->second;
  if (const char* v = std::getenv(name.c_str())) return std::string(v);
  return std::nullopt;
}

namespace win32 {
HWND GetForegroundWindow() {
  auto& p = editor().platform;
  if (p.window_calls_fail) throw corvane::Error("function 'GetForegroundWindow' not found");
  return p.foreground;
}
unsigned GetWindowThreadProcessId(HWND h, unsigned* pid) {
  auto& p = editor().platform;
  if (p.window_calls_fail) throw corvane::Error("function 'GetWindowThreadProcessId' not found");
  auto it = p.windows.find(h);
  // An unknown handle, 0 included, stores process id 0 and returns 0; a known one returns 1.
  if (it == p.windows.end()) {
    if (pid) *pid = 0;
    return 0;
  }
  if (pid) *pid = it->second;
  return 1;
}
}  // namespace win32

}  // namespace unreal
