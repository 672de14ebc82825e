#pragma once
// Files small on disk that claim far more than they hold, shared by the hostile-file tests and the
// bench that times their refusal.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <string>

namespace corvane_test {

// Zero bytes deflated, made a piece at a time: index data of this kind compresses about 1000:1, so
// a file that claims a huge array stays small on disk.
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

// A ".gltf" whose one triangle lies at the start of `bin`, which its `n` buffers all name, each
// declaring `declared` bytes; the triangle's views use the last buffer.
inline std::string repeated_buffer_gltf(int n, const std::string& bin, std::size_t declared) {
  std::string buffers;
  for (int i = 0; i < n; ++i)
    buffers += std::string(i ? "," : "") + R"({"uri":")" + bin + R"(","byteLength":)" + std::to_string(declared) + "}";
  const std::string last = std::to_string(n - 1);
  return R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
         R"("meshes":[{"name":"Tri","primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)"
         R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
         R"({"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}],)"
         R"("bufferViews":[{"buffer":)" + last + R"(,"byteLength":36},{"buffer":)" + last +
         R"(,"byteOffset":36,"byteLength":6}],"buffers":[)" + buffers + "]}";
}

}  // namespace corvane_test
