#pragma once
// Cutting a large simple polygon into triangles by one sweep across its plane: about n log n steps
// whatever its shape (where ear clipping goes quadratic on combs, sawtooths, spirals and long runs
// of corners in a line), and the proof that its outline is simple made on the same sweep.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "headless/polygon_plane.hpp"

namespace unreal {

// The part of one monotone piece still to cut below the sweep: a funnel whose corners (as event
// ranks) run from `top`, the latest, through `next` and on by each entry's link down to `bottom`;
// all but `bottom` lie on the side `side` of the piece. `next` is NONE while `top` is alone.
struct SweepPiece {
  std::uint32_t top, next, bottom;
  std::uint8_t side;
};

// The polygon between a left edge and the right edge beside it in the sweep: one piece, or two that
// a merge corner (both its edges ending there) tops, until the next corner between those edges
// joins it by a diagonal (`right.top` is NONE unless so).
struct SweepSpan {
  SweepPiece left, right;
};

// A node of the edges the sweep line crosses, in order across it (an AA tree whose levels are kept
// apart): the edge from corner `edge` to the next, and the span it bounds on its right (NONE on an
// edge with the polygon on its left). `less` links free nodes.
struct SweepNode {
  std::uint32_t edge, less, more, span;
};

// Buffers one sweep lends the next (kept in the caller's filling buffers, so a mesh of many polygons
// allocates once; a polygon of more than a million corners gives its own back as the sweep ends).
struct PolygonSweep {
  // Each corner's event rank: its corner in the low half, the link below it in its piece in the high.
  std::vector<std::uint64_t> events;
  std::vector<SweepNode> nodes;
  std::vector<std::uint8_t> levels;
  std::vector<SweepSpan> spans;
};

// Cuts the polygon whose n corners are plane.at(0) .. plane.at(n - 1), running left round (its
// signed area in the plane positive), into n - 2 triangles appended to `out` as triples of corner
// numbers 0..n-1, each turning left (none of its corners in a line: a corner in a line with its
// neighbours is joined to the far side). Returns 1 when done; 0, with nothing appended, when the
// outline is not simple in the plane (two corners at one place, or two edges that cross, touch or
// overlap other than neighbours at their shared corner), or runs right round, or has a coordinate
// beyond +-2^500 (or none at all) where its turns could overflow; -1, with nothing appended, when
// `work_left` (the steps it may still take) runs out, as it does for 2^31 corners or more.
//
// A step: a corner's key read or moved by a pass of the sort (a small group sorted whole costs its
// size times its bits), a corner's event, a node of the sweep's tree passed in a search or an
// update, a piece's corner looked at, a triangle made. Each costs a bounded time; a polygon costs
// about n log n of them whatever its shape, and one that crosses itself stops where the sweep
// meets the crossing.
int sweep_fill(const Plane& plane, std::size_t n, std::vector<std::uint32_t>& out, PolygonSweep& sweep,
               std::uint64_t& work_left);

}  // namespace unreal
