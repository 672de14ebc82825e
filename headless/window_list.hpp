#pragma once
// The desktop's window calls that find and raise a process's main window, over the window
// stand-in of editor().platform. Every call raises when the tests switch the window calls off.
#include <functional>

#include "headless/platform.hpp"

namespace unreal::win32 {

struct RECT {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Calls `cb` for every top-level window until it returns false.
bool EnumWindows(const std::function<bool(HWND, long long)>& cb, long long lparam);
bool IsWindowVisible(HWND h);
// Only GW_OWNER (4) is known: the owner window or 0.
HWND GetWindow(HWND h, unsigned cmd);
bool GetWindowRect(HWND h, RECT* r);
bool IsIconic(HWND h);
bool ShowWindow(HWND h, int cmd);
bool SetForegroundWindow(HWND h);
bool AllowSetForegroundWindow(unsigned pid);

}  // namespace unreal::win32
