#pragma once
// Files small on disk that claim far more than they hold, shared by the hostile-file tests and the
// bench that times their refusal.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <string>
#include <vector>

#include "bench/fbx_records.hpp"

namespace corvane_test {

// Zero bytes deflated, made a piece at a time, after the bytes `head` and before `tail`: index data
// of this kind compresses about 1000:1, so a file that claims a huge array stays small on disk.
inline std::string deflated_zeros(std::uint64_t bytes, int level = Z_BEST_SPEED, const std::string& head = "",
                                  const std::string& tail = "") {
  z_stream z{};
  deflateInit(&z, level);
  static const std::string zeros(1 << 20, '\0');
  std::string out;
  char buf[1 << 16];
  auto feed = [&](const std::string& data, std::size_t n, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(n);
    int ret = Z_OK;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      ret = deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && ret != Z_STREAM_END));
  };
  feed(head, head.size(), Z_NO_FLUSH);
  for (std::uint64_t left = bytes; left;) {
    const std::uint64_t n = std::min<std::uint64_t>(left, zeros.size());
    left -= n;
    feed(zeros, static_cast<std::size_t>(n), Z_NO_FLUSH);
  }
  feed(tail, tail.size(), Z_FINISH);
  deflateEnd(&z);
  return out;
}

// `bytes` bytes of `pattern` over and over (a whole number of times) in zlib's format, deflated at
// about deflate's own limit in time that follows what it is deflated to: a megabyte of the pattern is
// deflated once as a run of blocks that stands alone, and that run repeated. Gigabytes claimed by a
// few megabytes of file, made in milliseconds. `head` and `tail` (a few bytes) stand before and after.
inline std::string deflated_repeats(const std::string& pattern, std::uint64_t bytes, const std::string& head = "",
                                    const std::string& tail = "") {
  std::string unit;
  while (unit.size() < (std::size_t{1} << 20)) unit += pattern;
  auto blocks = [](const std::string& data) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FULL_FLUSH);  // ends on a byte, with nothing owed to what follows
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
  };
  const std::string run = blocks(unit), rest = std::string(unit, 0, static_cast<std::size_t>(bytes % unit.size())) + tail;
  const uLong unit_sum = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(unit.data()), static_cast<uInt>(unit.size()));
  std::string out("\x78\xda", 2);
  uLong sum = adler32(0, nullptr, 0);
  if (!head.empty()) {
    out += blocks(head);
    sum = adler32(sum, reinterpret_cast<const Bytef*>(head.data()), static_cast<uInt>(head.size()));
  }
  for (std::uint64_t k = 0; k < bytes / unit.size(); ++k) {
    out += run;
    sum = adler32_combine(sum, unit_sum, static_cast<z_off_t>(unit.size()));
  }
  if (!rest.empty()) {
    out += blocks(rest);
    sum = adler32(sum, reinterpret_cast<const Bytef*>(rest.data()), static_cast<uInt>(rest.size()));
  }
  out += std::string("\x03\x00", 2);  // an empty last block
  for (int shift : {24, 16, 8, 0}) out += static_cast<char>((sum >> shift) & 0xff);
  return out;
}

// One model showing one geometry of `corners` polygon corners that repeat `pattern` (a whole number
// of times), on `points` vertices all at the origin, with a normal and a UV for every corner
// (ByPolygonVertex, Direct), all of them zeros, every array deflated at deflate's limit: a file of
// some 1 MB for every 23 million corners it claims.
inline std::string corner_bomb_fbx(std::uint32_t corners, const std::vector<std::int32_t>& pattern, std::uint32_t points) {
  using bench_fbx::prop_array;
  using bench_fbx::prop_s;
  using bench_fbx::Rec;
  const std::string pattern_bytes(reinterpret_cast<const char*>(pattern.data()), 4 * pattern.size());
  const std::string zero(8, '\0');
  auto text = [](const char* name, const char* v) { return Rec{name, prop_s(v), 1, {}}; };
  auto layer = [&](const char* element, const char* values, std::uint32_t width) {
    return Rec{element, bench_fbx::prop_i(0), 1,
               {text("MappingInformationType", "ByPolygonVertex"), text("ReferenceInformationType", "Direct"),
                Rec{values, prop_array('d', width * corners, deflated_repeats(zero, 8ull * width * corners)), 1, {}}}};
  };
  Rec geometry{"Geometry", bench_fbx::prop_l(10) + prop_s(std::string("Bomb\0\1Geometry", 14)) + prop_s("Mesh"), 3,
               {Rec{"Vertices", prop_array('d', 3 * points, deflated_repeats(zero, 24ull * points)), 1, {}},
                Rec{"PolygonVertexIndex", prop_array('i', corners, deflated_repeats(pattern_bytes, 4ull * corners)), 1, {}},
                layer("LayerElementNormal", "Normals", 3), layer("LayerElementUV", "UV", 2)}};
  const Rec model{"Model", bench_fbx::prop_l(20) + prop_s(std::string("Bomb\0\1Model", 11)) + prop_s("Mesh"), 3,
                  {Rec{"Version", bench_fbx::prop_i(232), 1, {}}}};
  return bench_fbx::fbx_file({std::move(geometry), model}, {bench_fbx::connection(20, 0), bench_fbx::connection(10, 20)});
}

// One model showing one geometry of no layers on three points: a triangle, then one polygon of
// `corners` corners all at the first point, its corners deflated: a file of some 1 KB for every
// 250,000 of them.
inline std::string one_point_polygon_fbx(std::uint32_t corners) {
  using bench_fbx::prop_array;
  using bench_fbx::prop_s;
  using bench_fbx::Rec;
  const double points[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::int32_t triangle[3] = {0, 1, ~2}, last = ~0;
  const std::string index = deflated_zeros(4ull * (corners - 1), Z_BEST_COMPRESSION, std::string(reinterpret_cast<const char*>(triangle), 12),
                                           std::string(reinterpret_cast<const char*>(&last), 4));
  Rec geometry{"Geometry", bench_fbx::prop_l(10) + prop_s(std::string("Fan\0\1Geometry", 13)) + prop_s("Mesh"), 3,
               {Rec{"Vertices", prop_array('d', 9, bench_fbx::deflated(points, sizeof points)), 1, {}},
                Rec{"PolygonVertexIndex", prop_array('i', corners + 3, index), 1, {}}}};
  const Rec model{"Model", bench_fbx::prop_l(20) + prop_s(std::string("Fan\0\1Model", 10)) + prop_s("Mesh"), 3,
                  {Rec{"Version", bench_fbx::prop_i(232), 1, {}}}};
  return bench_fbx::fbx_file({std::move(geometry), model}, {bench_fbx::connection(20, 0), bench_fbx::connection(10, 20)});
}

// One model showing one geometry of no layers on seven points: a triangle, then one polygon of
// `corners` corners that cycle through the four corners of a dart (no two in a row at one place, so
// every corner is kept), started where its fan leaves it, its corners deflated fast: a file of some
// 6 KB for every 250,000 of them.
inline std::string cycling_polygon_fbx(std::uint32_t corners) {
  using bench_fbx::prop_array;
  using bench_fbx::prop_s;
  using bench_fbx::Rec;
  const double points[21] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 2, -1, 0, 0, 3, 0, -2, -1, 0, 0, 0, 0};
  std::vector<std::int32_t> index{0, 1, ~2};
  for (std::uint32_t k = 0; k < corners; ++k) index.push_back(3 + static_cast<std::int32_t>(k % 4));
  index.back() = ~index.back();
  Rec geometry{"Geometry", bench_fbx::prop_l(10) + prop_s(std::string("Dart\0\1Geometry", 14)) + prop_s("Mesh"), 3,
               {Rec{"Vertices", prop_array('d', 21, bench_fbx::deflated(points, sizeof points)), 1, {}},
                Rec{"PolygonVertexIndex", prop_array('i', corners + 3, bench_fbx::deflated(index.data(), 4 * index.size(), Z_BEST_SPEED)), 1, {}}}};
  const Rec model{"Model", bench_fbx::prop_l(20) + prop_s(std::string("Dart\0\1Model", 11)) + prop_s("Mesh"), 3,
                  {Rec{"Version", bench_fbx::prop_i(232), 1, {}}}};
  return bench_fbx::fbx_file({std::move(geometry), model}, {bench_fbx::connection(20, 0), bench_fbx::connection(10, 20)});
}

// One model showing one geometry of no layers on `points` points alternately on two diagonal lines
// a rounding apart ((k, k) and (k, k + a rounding of k)): a triangle, then one polygon of `corners`
// corners that zigzags along them from the first point to the last and jumps back, over and over
// (every corner kept, no place twice in a row, its outline crossing itself everywhere), its corners
// deflated at deflate's limit.
inline std::string two_lines_polygon_fbx(std::uint32_t corners, std::uint32_t points = 250) {
  using bench_fbx::prop_array;
  using bench_fbx::prop_s;
  using bench_fbx::Rec;
  std::vector<double> xyz{0, 0, 0, 1, 0, 0, 0, 1, 0};
  for (std::uint32_t k = 0; k < points; ++k) {
    const double x = 1 + k;
    xyz.insert(xyz.end(), {x, k % 2 ? std::nextafter(x, 2 * x) : x, 0});
  }
  // The cycles but the last deflated once each, the triangle before them and the last cycle, its
  // last corner marked, after.
  std::vector<std::int32_t> cycle(points), triangle{0, 1, ~2};
  for (std::uint32_t k = 0; k < points; ++k) cycle[k] = static_cast<std::int32_t>(3 + k);
  std::vector<std::int32_t> last(cycle.begin(), cycle.begin() + (corners - 1) % points + 1);
  last.back() = ~last.back();
  const auto bytes = [](const std::vector<std::int32_t>& v) { return std::string(reinterpret_cast<const char*>(v.data()), 4 * v.size()); };
  const std::string index = deflated_repeats(bytes(cycle), 4ull * ((corners - 1) / points * points), bytes(triangle), bytes(last));
  Rec geometry{"Geometry", bench_fbx::prop_l(10) + prop_s(std::string("Lines\0\1Geometry", 15)) + prop_s("Mesh"), 3,
               {Rec{"Vertices", prop_array('d', static_cast<std::uint32_t>(xyz.size()), bench_fbx::deflated(xyz.data(), 8 * xyz.size())), 1, {}},
                Rec{"PolygonVertexIndex", prop_array('i', corners + 3, index), 1, {}}}};
  const Rec model{"Model", bench_fbx::prop_l(20) + prop_s(std::string("Lines\0\1Model", 12)) + prop_s("Mesh"), 3,
                  {Rec{"Version", bench_fbx::prop_i(232), 1, {}}}};
  return bench_fbx::fbx_file({std::move(geometry), model}, {bench_fbx::connection(20, 0), bench_fbx::connection(10, 20)});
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
