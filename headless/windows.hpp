#pragma once
// The desktop's input calls as the link makes them: the time of the last keyboard or mouse input
// and the system tick count, both in 32-bit milliseconds that wrap. Tests drive them through
// editor().platform (tick_count, last_input_tick, last_input_fails, window_calls_fail).
#include <cstdint>

#include "headless/platform.hpp"

namespace unreal::win32 {

struct LASTINPUTINFO {
  std::uint32_t cbSize = 0;
  std::uint32_t dwTime = 0;
};

// Fills dwTime with the tick of the last input; false (dwTime untouched) when cbSize is not the
// record's size or the call fails.
bool GetLastInputInfo(LASTINPUTINFO* info);
std::uint32_t GetTickCount();

}  // namespace unreal::win32
