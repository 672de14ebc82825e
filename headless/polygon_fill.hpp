#pragma once
// Cutting a polygon into triangles that lie inside its own outline and face as it faces: what a
// mesh file's quads and n-gons become, concave ones included.
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "headless/polygon_ears.hpp"
#include "headless/polygon_sweep.hpp"
#include "headless/transform.hpp"

namespace unreal {

// The most steps ear clipping may take for one polygon that does not cut as a simple outline,
// whatever work is left. Such outlines (folded over themselves in their plane, touching or crossing
// themselves) Blender makes small; the steps read places at random through the corner indices, so
// a hostile polygon of tens of millions of corners is refused before its outline is listed, and any
// other within some 0.2 s.
inline constexpr std::uint64_t EAR_CLIP_WORK = std::uint64_t{1} << 24;

// The steps cutting one polygon of n corners by the sweep may take (about n log n, and a little
// over for a small one): what a polygon brings to its file's work, so that every polygon whose
// outline is simple in its plane is cut, whatever else its file holds; and what a warped one may
// take in Blender's ear order before it is cut so.
inline std::uint64_t polygon_work(std::size_t n) {
  return 12 * static_cast<std::uint64_t>(n) * (static_cast<std::uint64_t>(std::bit_width(n)) + 1) + 256;
}

// The most steps one polygon may take in Blender's ear order (clip_as_blender): room for the walks
// round warped n-gons of up to a million corners or so; a polygon too large for it is passed
// before anything is listed (its walk needs some n log n steps at least).
inline constexpr std::uint64_t BLENDER_CUT_WORK = std::uint64_t{1} << 26;

// The steps a file's warped polygons may take in Blender's ear order past their own shares, and in
// walks that do not finish, all together: Blender's walk round a long outline whose runs of corners
// lie nearly in line with its ears (a rippled comb's bar, a wall's rims) grows as n^2 where the
// sweep's would not, and a few such polygons in a file are still cut as Blender cuts them. Spent
// once, not earned back: once it is gone, the file's warped polygons are cut as flat ones are, so
// a file of hostile polygons whose walks never finish costs its flat twin's cut and this at most.
inline constexpr std::uint64_t BLENDER_CUT_SPARE = std::uint64_t{1} << 26;

// Buffers one filling lends the next, and the work its file may still do: one PolygonFill fills
// the polygons of one file. Work counts the steps of the sweep and of ear clipping (a corner looked
// at, a reflex corner tested against an ear or listed). Each polygon adds the work of its cut
// (polygon_work) to `work_left` as it comes, and what its cut leaves is there for the cuts after
// it; a warped one first has as much again for Blender's order, and may take more from `spare`. So
// the whole file's work is bounded by its corners, however its polygons share it out, and a
// hostile polygon that would need more than is left stops the filling.
struct PolygonFill {
  std::uint64_t work_left = 0;
  std::uint64_t spare = BLENDER_CUT_SPARE;
  std::vector<std::uint32_t> kept;        // the corner each outline corner is, when some are left out
  std::vector<std::uint32_t> links;       // the outline still to cut: each corner's two neighbours xor'd
  std::vector<std::uint32_t> reflex;      // corners reflex when last listed, in z-order of their places
  std::vector<std::uint32_t> keys;        // the z-order key of each listed
  std::vector<std::uint32_t> extra;       // corners that turned reflex since
  std::vector<std::uint32_t> scratch, counts;  // room for putting the list in order
  std::vector<bool> is_reflex;
  std::vector<std::uint64_t> named;  // a bit for each point an outline corner names, cleared after
  PolygonSweep sweep;
  PolygonEars ears;
};

// Appends the triangles of the polygon whose corners (in order) are the points `corners` names in
// `xyz` (x, y, z each; an entry i < 0 names point ~i, as FBX marks a polygon's last corner), which
// must all lie in it, to `out`, as triples of corner positions (0 to corners.size() - 1), wound as
// the polygon is. The polygon is cut in its own plane (Plane, face_plane). A flat one, in whatever
// plane it lies, is seen in two of its axes, turns decided exactly there: one whose first corner sees
// all of it (every convex one: each fan triangle turns as the outline does, or lies in a line in
// space) is fanned from that corner, as it always was; any other is cut by the sweep
// (polygon_sweep.hpp) where its outline is simple, in about n log n steps, and ear-clipped where it
// is not. One that is not flat is cut as Blender tessellates it (clip_as_blender), so that its
// triangles lie on the surface Blender's own make, where Blender's ear order finishes within its
// share (polygon_work and what is left of the file's spare, at most BLENDER_CUT_WORK); past that,
// or once the spare is spent, it is cut as a flat one is, in the plane at right angles to its
// Newell normal, in about n log n steps. A quad takes the diagonal its reflex corner
// decides, seen along its diagonals' cross. Every corner is in a triangle but one at the point of
// the one before it (unmerged vertices): corners in a row at one place in the plane but apart in
// space (a polygon folded over itself there, as a comb bent out of its plane is) stand in triangles
// that lie in a line in the plane, so that the polygon is still cut whole; a
// polygon that touches itself (a corner at one place twice, apart) is cut inside its outline too.
// Points are read through the corner indices, never copied (a polygon of one hostile file may have
// tens of millions of corners). A polygon that covers nothing (fewer than three distinct corners, or
// all of them in a line) gives no triangle. The polygon adds the work it brings to
// `fill.work_left` first; returns false, leaving `out` as it was, when that runs out.
bool fill_polygon(std::span<const double> xyz, std::span<const std::int32_t> corners, std::vector<std::uint32_t>& out,
                  PolygonFill& fill);

}  // namespace unreal
