/*
 * Builds editor-made geometry as one-section MeshLods: box_lod gives each box face its own four
 * vertices so normals and UVs stay per face, and grid_lod lays out a row-major vertex lattice and
 * cuts each cell into two triangles.
 */
#include "headless/mesh_shapes.hpp"

#include <cmath>

namespace unreal {

MeshLod box_lod(const Vector& center, const Vector& half) {
  MeshLod lod;
  lod.sections.push_back({0, {}});
  // One face per axis and sign: its normal, and two axes spanning it.
  for (int axis = 0; axis < 3; ++axis)
    for (int sign : {-1, 1}) {
      Vector n;
      n[axis] = sign;
      // Taking u and v as the next two axes in cyclic order makes u × v point along +axis for
      // every axis, so one winding rule serves all three.
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      const auto base = static_cast<std::uint32_t>(lod.positions.size());
      for (int k = 0; k < 4; ++k) {
        // Corners run (-1,-1), (1,-1), (1,1), (-1,1) in (u, v), counter-clockwise, and map to UVs
        // 0 and 1.
        const double su = (k == 1 || k == 2) ? 1 : -1, sv = (k >= 2) ? 1 : -1;
        Vector p = center;
        p[axis] += sign * half[axis];
        p[u] += su * half[u];
        p[v] += sv * half[v];
        lod.positions.push_back(p);
        lod.normals.push_back(n);
        lod.uvs.push_back({static_cast<float>((su + 1) / 2), static_cast<float>((sv + 1) / 2)});
      }
      // Wound so that the front faces outward.
      if (sign > 0)
        lod.sections[0].indices.insert(lod.sections[0].indices.end(),
                                       {base, base + 1, base + 2, base, base + 2, base + 3});
      else
        lod.sections[0].indices.insert(lod.sections[0].indices.end(),
                                       {base, base + 2, base + 1, base, base + 3, base + 2});
    }
  return lod;
}

MeshLod grid_lod(int nx, int ny, double size, double wave) {
  MeshLod lod;
  lod.sections.push_back({0, {}});
  const auto w = static_cast<std::uint32_t>(nx + 1);
  lod.positions.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(ny + 1));
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) {
      const double fx = double(i) / nx, fy = double(j) / ny;
      const double z = wave > 0 ? wave * std::sin(fx * 6.283185307179586) * std::cos(fy * 6.283185307179586) : 0;
      lod.positions.push_back({(fx - 0.5) * size, (fy - 0.5) * size, z});
      lod.normals.push_back({0, 0, 1});
      lod.uvs.push_back({static_cast<float>(fx), static_cast<float>(fy)});
    }
  auto& idx = lod.sections[0].indices;
  idx.reserve(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) * 6);
  for (std::uint32_t j = 0; j < static_cast<std::uint32_t>(ny); ++j)
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(nx); ++i) {
      // With nx = 2 (w = 3), cell (0, 0) uses a = 0, b = 1, c = 3, d = 4: triangles (0, 1, 4) and
      // (0, 4, 3).
      const std::uint32_t a = j * w + i, b = a + 1, c = a + w, d = c + 1;
      idx.insert(idx.end(), {a, b, d, a, d, c});
    }
  return lod;
}

}  // namespace unreal
