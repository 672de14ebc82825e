/*
 * Emulates the desktop window calls over the window table in editor().platform. Each call starts
 * with desk(), which throws an error naming the function, as a failed lookup would, when
 * window_calls_fail is set. A handle exists when it is listed in windows. Its rectangle,
 * visibility, minimised flag and owner come from window_shapes, and a handle with no entry there
 * reads as a default-constructed shape.
 */
#include "headless/window_list.hpp"

#include "common/error.hpp"
#include "headless/editor.hpp"

namespace unreal::win32 {

namespace {
Platform& desk(const char* call) {
  Platform& p = editor().platform;
  if (p.window_calls_fail) throw corvane::Error(std::string("function '") + call + "' not found");
  return p;
}
Platform::WindowShape shape_of(Platform& p, HWND h) {
  auto it = p.window_shapes.find(h);
  // Lookup uses find, so reading a shape never adds an entry.
  return it == p.window_shapes.end() ? Platform::WindowShape{} : it->second;
}
}  // namespace

bool EnumWindows(const std::function<bool(HWND, long long)>& cb, long long lparam) {
  Platform& p = desk("EnumWindows");
  // The loop walks a copy, so a callback that adds or removes windows does not disturb it. The
  // call returns true even when the callback stops it early.
  auto copy = p.windows;  // a callback may change the desktop
  for (const auto& [h, pid] : copy)
    if (!cb(h, lparam)) break;
  return true;
}

bool IsWindowVisible(HWND h) {
  Platform& p = desk("IsWindowVisible");
  return p.windows.count(h) && shape_of(p, h).visible;
}

HWND GetWindow(HWND h, unsigned cmd) {
  Platform& p = desk("GetWindow");
  // Every other command, and any unknown handle, gives 0.
  return cmd == 4 && p.windows.count(h) ? shape_of(p, h).owner : 0;
}

bool GetWindowRect(HWND h, RECT* r) {
  Platform& p = desk("GetWindowRect");
  if (!r || !p.windows.count(h)) return false;
  auto s = shape_of(p, h);
  *r = {s.left, s.top, s.right, s.bottom};
  return true;
}

bool IsIconic(HWND h) {
  Platform& p = desk("IsIconic");
  return p.windows.count(h) && shape_of(p, h).iconic;
}

bool ShowWindow(HWND h, int cmd) {
  Platform& p = desk("ShowWindow");
  if (!p.windows.count(h)) return false;
  // Only 9 (SW_RESTORE) clears the minimised flag; other commands succeed without effect.
  // operator[] creates a shape entry when none exists.
  if (cmd == 9) p.window_shapes[h].iconic = false;
  return true;
}

bool SetForegroundWindow(HWND h) {
  Platform& p = desk("SetForegroundWindow");
  if (!p.windows.count(h)) return false;
  p.foreground = h;
  return true;
}

bool AllowSetForegroundWindow(unsigned pid) {
  // The grant is appended with no check on the pid, and duplicates are kept.
  desk("AllowSetForegroundWindow").foreground_grants.push_back(pid);
  return true;
}

}  // namespace unreal::win32
