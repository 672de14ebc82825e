#pragma once
// Ready-made geometry for meshes the editor creates itself (the demo level, tests, benchmarks).
#include "headless/mesh_data.hpp"

namespace unreal {

// A box of half size `half` around `center`: 24 vertices with normals and UVs, 12 triangles, all in
// material slot 0.
MeshLod box_lod(const Vector& center, const Vector& half);
// A grid of nx by ny cells over `size` (x, y) centred on the origin, two triangles per cell;
// `wave` > 0 lifts the vertices into a wave of that height so that the grid encloses a volume.
MeshLod grid_lod(int nx, int ny, double size, double wave = 0);

}  // namespace unreal
