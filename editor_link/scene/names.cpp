/*
 * Makes names safe by walking UTF-8 code points and keeping only ASCII word characters. It also
 * rounds record numbers through corvane::round_to.
 */
#include "editor_link/scene/names.hpp"

#include "common/pyfloat.hpp"

namespace corvane_editor {

namespace {
// Length in bytes of the UTF-8 sequence starting at s[i]; a stray byte counts alone.
std::size_t code_point_len(std::string_view s, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  // Lead bytes 110xxxxx, 1110xxxx and 11110xxx start 2, 3 and 4 byte sequences. A sequence cut off
  // by the end, or with a follower that is not 10xxxxxx, counts as 1, so the next byte is examined
  // anew.
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  if (i + n > s.size()) return 1;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}
bool is_word(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
}  // namespace

std::string _safe(std::string_view name, int n) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t len = code_point_len(name, i);
    // "Rock é 01" becomes "Rock___01": the space, é and the space give one underscore each.
    out += (len == 1 && is_word(name[i])) ? name[i] : '_';
    i += len;
  }
  const auto b = out.find_first_not_of('_');
  if (b == std::string::npos) {
    out = "Mesh";
  } else {
    out = out.substr(b, out.find_last_not_of('_') - b + 1);
  }
  // out cannot be empty here, since a name made only of underscores became "Mesh"; "9lives"
  // becomes "M_9lives".
  if (out[0] >= '0' && out[0] <= '9') out = "M_" + out;
  // A negative limit cuts from the end, like a slice [:n].
  if (n >= 0) {
    if (out.size() > static_cast<std::size_t>(n)) out.resize(static_cast<std::size_t>(n));
  } else {
    // With n = -3, "Boulder" loses its last three characters and becomes "Boul".
    const std::size_t drop = static_cast<std::size_t>(-static_cast<long long>(n));
    out.resize(drop >= out.size() ? 0 : out.size() - drop);
  }
  return out;
}

double _r(double v, int n) { return corvane::round_to(v, n); }

}  // namespace corvane_editor
