/*
 * Answers the two input-timing calls from fields of editor().platform. Both throw when
 * window_calls_fail is set; otherwise the stored values are returned as they are, with no wrapping
 * applied here.
 */
#include "headless/windows.hpp"

#include "common/error.hpp"
#include "headless/editor.hpp"

namespace unreal::win32 {

bool GetLastInputInfo(LASTINPUTINFO* info) {
  const Platform& p = editor().platform;
  if (p.window_calls_fail) throw corvane::Error("function 'GetLastInputInfo' not found");
  // A null record, a wrong cbSize or last_input_fails each return false and leave dwTime as it
  // was.
  if (!info || info->cbSize != sizeof(LASTINPUTINFO) || p.last_input_fails) return false;
  info->dwTime = p.last_input_tick;
  return true;
}

std::uint32_t GetTickCount() {
  const Platform& p = editor().platform;
  if (p.window_calls_fail) throw corvane::Error("function 'GetTickCount' not found");
  return p.tick_count;
}

}  // namespace unreal::win32
