#pragma once
// Cutting a polygon that is not flat as Blender tessellates it: ears clipped in the order Blender
// takes them, so that the triangles lie on the surface Blender's own triangles of it make. A warped
// polygon has no one surface: each cut of it bends another way between its corners, and only the
// cut Blender makes is the one the artist saw.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "headless/polygon_plane.hpp"

namespace unreal {

// A set of corner numbers, the least at or after a number and the greatest at or before one found
// in a few word reads: a bit a corner, and above every 64 words a word of the ones not empty.
struct CornerSet {
  std::vector<std::vector<std::uint64_t>> levels;  // levels[0] holds a bit a corner; the last is one word
  std::size_t count = 0;
  void reset(std::size_t n);
  void insert(std::uint32_t i);
  void erase(std::uint32_t i);
  // The least member at or after i, and the greatest at or before it; NONE (~0) where there is none.
  std::uint32_t at_or_after(std::uint32_t i) const;
  std::uint32_t at_or_before(std::uint32_t i) const;
};

// A part of the plane the corners' places lie in: u0 <= u <= u1, v0 <= v <= v1.
struct Cell {
  float u0, u1, v0, v1;
};

// A corner's place as Blender projects it: floats, along the two axes Blender takes at right angles
// to the polygon's normal (the outline runs right round there).
struct FloatPlace {
  float u, v;
};

// Buffers one clipping lends the next.
struct PolygonEars {
  std::vector<std::uint32_t> next, prev;  // the outline still to cut, linked round
  std::vector<std::int8_t> turn;          // each corner's turn when last looked at: 1 convex, 0 in a line, -1 reflex
  // The corners still to cut that turned convex, and those in a line, when last looked at: an ear is
  // sought among them, every run of reflex corners between passed at once (the outline's corners
  // keep their numbers' order round it, whatever has been clipped).
  CornerSet convex, in_line;
  // Of those, the ones whose ear is not known to be blocked. An ear found blocked by a listed corner
  // (its witness) stays blocked while that corner stays listed and the ear's own corners stay its
  // neighbours, for no corner joins the listed ones: the corner is set aside with its witness
  // (`witness`, and a list of the corners each blocks, linked through `blocks_next` and
  // `blocks_prev` from `blocks_first`) and looked at again only when either changes. A walk passes
  // the ears it has already found blocked at once.
  CornerSet convex_open, in_line_open;
  std::vector<std::uint32_t> witness, blocks_first, blocks_next, blocks_prev;
  // The corners that did not turn convex at the start, as a tree over their places: the middle of
  // each range of `listed` splits it across the longer side of the range's bounds, which `bounds`
  // holds at its middle; `standing` counts there the range's corners not yet clipped or turned
  // convex, and `position` is each corner's place in `listed` (NONE when it is not there, or no
  // longer).
  struct Listed {
    FloatPlace at;
    std::uint32_t corner;
  };
  std::vector<Listed> listed;
  std::vector<std::uint32_t> standing, position;
  std::vector<Cell> bounds;
};

// Cuts the polygon whose n corners are plane's outline corners 0 .. n - 1 into n - 2 triangles
// appended to `out` as triples of corner numbers, wound as it is, as Blender tessellates it: its
// corners projected as Blender projects them (its Newell normal and the two axes it takes from it,
// in floats), the turns taken on those float places as Blender takes them (a turn that rounds to
// nothing is none), and ears clipped in the order Blender takes them: round the outline from corner
// 0, at every other corner, the walk turned back where the next corner is no ear. A polygon that is
// not simple in its plane, or whose corners turn every way at once, is still cut into n - 2
// triangles. Returns false, leaving `out` as it was, when `work_left` runs out (a step: a corner
// looked at, a node of the tree passed).
bool clip_as_blender(const Plane& plane, std::size_t n, std::vector<std::uint32_t>& out, PolygonEars& ears,
                     std::uint64_t& work_left);

}  // namespace unreal
