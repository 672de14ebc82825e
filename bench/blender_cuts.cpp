// The FBX import's cut of polygons beside Blender's own: `bench_blender_cuts [--list] FILE.cuts...`
// reads polygons with the loop triangles Blender made of them (written by `blender_cuts.py` in this
// folder, format in README.md), cuts each as the FBX road does (one filling for each file, its
// corners as the file's floats widened to doubles) and prints, for each file, how many polygons
// came out as Blender's own triangles (the same triangles, each turned any way round), how many
// were refused, and the time the cutting took; with --list, which polygons did not.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "headless/polygon_fill.hpp"

namespace {

using Triangle = std::array<std::uint32_t, 3>;

struct Polygon {
  std::vector<double> xyz;
  std::vector<Triangle> blenders;
};

// The polygons of a .cuts file; empty, with a line on stderr, where the file is not one.
std::vector<Polygon> read_cuts(const char* path) {
  std::ifstream f(path, std::ios::binary);
  char magic[8] = {};
  std::uint32_t count = 0;
  if (!f.read(magic, 8) || std::memcmp(magic, "CUTS1\0\0\0", 8) != 0 || !f.read(reinterpret_cast<char*>(&count), 4)) {
    std::fprintf(stderr, "%s: not a .cuts file\n", path);
    return {};
  }
  std::vector<Polygon> out;
  for (std::uint32_t k = 0; k < count; ++k) {
    std::uint32_t n = 0, t = 0;
    if (!f.read(reinterpret_cast<char*>(&n), 4) || n > (1u << 26)) break;
    std::vector<float> xyz(3 * std::size_t{n});
    if (!f.read(reinterpret_cast<char*>(xyz.data()), static_cast<std::streamsize>(xyz.size() * 4)) ||
        !f.read(reinterpret_cast<char*>(&t), 4) || t != n - 2)
      break;
    Polygon p{{xyz.begin(), xyz.end()}, std::vector<Triangle>(t)};
    if (!f.read(reinterpret_cast<char*>(p.blenders.data()), static_cast<std::streamsize>(12 * std::size_t{t}))) break;
    out.push_back(std::move(p));
  }
  if (out.size() != count) std::fprintf(stderr, "%s: cut short after %zu of %u polygons\n", path, out.size(), count);
  return out;
}

// The triangles as a set: each turned to start at its least corner, in order.
std::vector<Triangle> as_set(std::vector<Triangle> tris) {
  for (Triangle& t : tris) std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
  std::sort(tris.begin(), tris.end());
  return tris;
}

}  // namespace

int main(int argc, char** argv) {
  bool list = false;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--list") == 0) {
      list = true;
      continue;
    }
    const std::vector<Polygon> polygons = read_cuts(argv[a]);
    unreal::PolygonFill fill;
    std::size_t corners = 0, own = 0, refused = 0;
    std::vector<std::size_t> others;
    double ms = 0;
    for (std::size_t k = 0; k < polygons.size(); ++k) {
      const Polygon& p = polygons[k];
      const std::size_t n = p.xyz.size() / 3;
      corners += n;
      std::vector<std::int32_t> index(n);
      for (std::size_t i = 0; i < n; ++i) index[i] = static_cast<std::int32_t>(i);
      index.back() = ~index.back();
      std::vector<std::uint32_t> out;
      const auto start = std::chrono::steady_clock::now();
      const bool cut = unreal::fill_polygon(p.xyz, index, out, fill);
      ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      std::vector<Triangle> ours(out.size() / 3);
      for (std::size_t t = 0; t < ours.size(); ++t) ours[t] = {out[3 * t], out[3 * t + 1], out[3 * t + 2]};
      if (!cut) ++refused;
      else if (as_set(ours) == as_set(p.blenders)) ++own;
      if (!cut || as_set(ours) != as_set(p.blenders)) others.push_back(k);
    }
    std::printf("%s: %zu polygons (%zu corners), %zu Blender's own, %zu refused, %.1f ms\n", argv[a], polygons.size(), corners, own,
                refused, ms);
    if (list)
      for (const std::size_t k : others) std::printf("  polygon %zu of %zu corners: not Blender's\n", k, polygons[k].xyz.size() / 3);
  }
}
