#pragma once
// Zero bytes deflated, made a piece at a time: index data of this kind compresses about 1000:1, so a
// file that claims a huge array stays small on disk. Shared by the hostile-file tests and the bench
// that times their refusal.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace corvane_test {

inline std::string deflated_zeros(std::uint64_t bytes, int level = Z_BEST_SPEED) {
  z_stream z{};
  deflateInit(&z, level);
  static const std::string zeros(1 << 20, '\0');
  std::string out;
  char buf[1 << 16];
  for (std::uint64_t left = bytes;;) {
    const std::uint64_t n = std::min<std::uint64_t>(left, zeros.size());
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(n);
    left -= n;
    int ret = Z_OK;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      ret = deflate(&z, left ? Z_NO_FLUSH : Z_FINISH);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0 || (!left && ret != Z_STREAM_END));
    if (!left) break;
  }
  deflateEnd(&z);
  return out;
}

}  // namespace corvane_test
