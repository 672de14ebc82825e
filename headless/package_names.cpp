/*
 * Checks a long package name segment by segment, then character by character.
 */
#include "headless/package_names.hpp"

#include <string_view>

namespace unreal {

bool is_valid_long_package_name(const std::string& path) {
  if (path.size() < 2 || path[0] != '/' || path.back() == '/') return false;
  std::size_t segments = 0, start = 1;
  // The trailing-slash check guarantees the last segment ends at size(), so this loop ends past
  // it.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string seg = path.substr(start, end - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    ++segments;
    start = end + 1;
  }
  for (char c : path)
    if (std::string_view("\\:*?\"<>|' ,.&!~\n\r\t@#").find(c) != std::string_view::npos) return false;
  // "/Game/Maps" gives segments Game and Maps and passes; "/Game" alone, one segment, fails.
  return segments >= 2;
}

}  // namespace unreal
