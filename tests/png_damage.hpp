#pragma once
// Damaged copies of a good PNG's bytes, as a cut transfer or a flipped bit leaves them. Shared by
// the tests that send damaged images through every road that reads PNG files from outside.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane_test {

// One chunk: its length, type, data and CRC.
inline std::string png_chunk(const std::string& type, const std::string& data) {
  std::string out;
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(std::uint32_t(data.size()) >> s);
  const std::string body = type + data;
  const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(crc >> s);
  return out.insert(4, body);
}

// The file without its IEND chunk (the last twelve bytes of a file that ends there).
inline std::string png_without_iend(const std::string& png) { return png.substr(0, png.size() - 12); }

// The file with the CRC of its first `type` chunk wrong; unchanged when it has none.
inline std::string png_with_bad_crc(std::string png, const char* type) {
  const std::size_t at = png.find(type, 8);
  if (at == std::string::npos || at < 4) return png;
  const std::size_t length = std::size_t(static_cast<unsigned char>(png[at - 4])) << 24 |
                             std::size_t(static_cast<unsigned char>(png[at - 3])) << 16 |
                             std::size_t(static_cast<unsigned char>(png[at - 2])) << 8 |
                             std::size_t(static_cast<unsigned char>(png[at - 1]));
  if (at + 4 + length + 4 <= png.size()) png[at + 4 + length + 3] ^= 0x01;
  return png;
}

}  // namespace corvane_test
