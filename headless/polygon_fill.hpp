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

// The most steps ear clipping may take for one polygon, whatever work is left. Ears are clipped for
// flat outlines that are not simple (folded over themselves in their plane, touching or crossing
// themselves), which Blender makes small, and for polygons that are not flat; its steps read places
// at random through the corner indices, so a hostile polygon of tens of millions of corners is
// refused before its outline is listed, and any other within some 0.2 s.
inline constexpr std::uint64_t EAR_CLIP_WORK = std::uint64_t{1} << 24;

// The most steps cutting one polygon of n corners may take: what the sweep's own bound allows for
// its size (about n log n), and a little over for a small one. Convex polygons cost nothing past
// their corners; so no honest polygon runs out, whatever else its file holds, and a hostile file
// holds the editor only as long as the corners it really holds take.
inline std::uint64_t polygon_work(std::size_t n) {
  return 12 * static_cast<std::uint64_t>(n) * (static_cast<std::uint64_t>(std::bit_width(n)) + 1) + 256;
}

// Buffers one filling lends the next, and the work it may still do. Work counts the steps of the
// sweep and of ear clipping (a corner looked at, a reflex corner tested against an ear or listed);
// a hostile polygon that would need more than is left stops the filling.
struct PolygonFill {
  std::uint64_t work_left = 0;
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
// triangles lie on the surface Blender's own make. A quad takes the diagonal its reflex corner
// decides, seen along its diagonals' cross. Every corner is in a triangle but one at the point of
// the one before it (unmerged vertices): corners in a row at one place in the plane but apart in
// space (a polygon folded over itself there, as a comb bent out of its plane is) stand in triangles
// that lie in a line in the plane, so that the polygon is still cut whole; a
// polygon that touches itself (a corner at one place twice, apart) is cut inside its outline too.
// Points are read through the corner indices, never copied (a polygon of one hostile file may have
// tens of millions of corners). A polygon that covers nothing (fewer than three distinct corners, or
// all of them in a line) gives no triangle. Returns false, leaving `out` as it was, when
// `fill.work_left` runs out.
bool fill_polygon(std::span<const double> xyz, std::span<const std::int32_t> corners, std::vector<std::uint32_t>& out,
                  PolygonFill& fill);

}  // namespace unreal
