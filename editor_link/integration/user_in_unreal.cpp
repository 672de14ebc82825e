#include "editor_link/integration/user_in_unreal.hpp"

#include <cstdint>
#include <exception>

#include "common/clock.hpp"
#include "editor_link/link/state.hpp"
#include "headless/platform.hpp"
#include "headless/windows.hpp"

namespace corvane_editor {

bool _user_in_unreal() {
  S& s = state();
  const double now = corvane::clock::now();
  if (now - s.fg_t < USER_TEST_CACHE_S) return s.fg;
  // Stamped before asking, so a failed answer is reused like any other.
  s.fg_t = now;
  bool answer = false;
  try {
    namespace win32 = unreal::win32;
    unsigned pid = 0;
    win32::GetWindowThreadProcessId(win32::GetForegroundWindow(), &pid);
    if (static_cast<int>(pid) == unreal::current_process_id()) {
      win32::LASTINPUTINFO lii;
      lii.cbSize = sizeof(lii);
      win32::GetLastInputInfo(&lii);  // a failed call leaves dwTime at 0
      const std::uint32_t age = win32::GetTickCount() - lii.dwTime;  // wraps like the tick counter
      answer = age < USER_INPUT_RECENT_MS;
    }
  } catch (const std::exception&) {
    answer = false;
  }
  s.fg = answer;
  return answer;
}

}  // namespace corvane_editor
