#pragma once
// The process the editor runs as: its id, its environment and the desktop's foreground window.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace unreal {

struct Platform {
  Platform();
  int process_id;  // the real one unless a test sets another
  // Environment overrides; a nullopt entry hides the real variable.
  std::map<std::string, std::optional<std::string>> env;
  // Desktop stand-in: window handle -> owning process id, and the foreground window (0: none).
  std::map<long long, unsigned> windows;
  long long foreground = 0;
  // Window shapes (headless/window_list.cpp); a window without one is visible, unowned and of
  // size 0. Windows are enumerated in handle order.
  struct WindowShape {
    bool visible = true;
    long long owner = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    bool iconic = false;
  };
  std::map<long long, WindowShape> window_shapes;
  std::vector<unsigned> foreground_grants;  // process ids passed to AllowSetForegroundWindow
  bool window_calls_fail = false;  // tests: the window calls are not available
  // Input stand-in (headless/windows.cpp): the system tick count in ms, the tick of the last
  // keyboard or mouse input, and whether GetLastInputInfo fails.
  unsigned tick_count = 0;
  unsigned last_input_tick = 0;
  bool last_input_fails = false;
};

int current_process_id();
std::optional<std::string> get_env(const std::string& name);

namespace win32 {
using HWND = long long;
HWND GetForegroundWindow();
// Returns the thread id (always 1 here) and stores the owning process id.
unsigned GetWindowThreadProcessId(HWND h, unsigned* pid);
}  // namespace win32

}  // namespace unreal
