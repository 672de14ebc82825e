#pragma once
// A polygon seen in its plane, and which way three of its corners turn there, decided exactly: what
// both ways of cutting a polygon into triangles (ear clipping, the sweep) stand on.
#include <cstddef>
#include <cstdint>

namespace unreal {

inline int sign(double d) { return d > 0 ? 1 : d < 0 ? -1 : 0; }

// The axis (0, 1, 2) the vector v leans along most.
inline int leaning_most(const double* v) {
  const double ax = v[0] < 0 ? -v[0] : v[0], ay = v[1] < 0 ? -v[1] : v[1], az = v[2] < 0 ? -v[2] : v[2];
  return ax >= ay && ax >= az ? 0 : ay >= az ? 1 : 2;
}

// The sign of (a - c) x (b - c) summed exactly.
int exact_turn(double au, double av, double bu, double bv, double cu, double cv);

// Which way a, b, c turn in the plane, exactly: 1 left, -1 right, 0 in a line. Doubles decide
// wherever their rounding cannot have changed the sign (the forward error bound of the adaptive
// orientation test); the exact sum decides the rest.
inline int turn(double au, double av, double bu, double bv, double cu, double cv) {
  const double left = (au - cu) * (bv - cv), right = (av - cv) * (bu - cu), det = left - right;
  double sum;
  if (left > 0) {
    if (right <= 0) return sign(det);
    sum = left + right;
  } else if (left < 0) {
    if (right >= 0) return sign(det);
    sum = -left - right;
  } else {
    return sign(det);
  }
  constexpr double eps = 0x1p-53, bound = (3 + 16 * eps) * eps;
  if (det >= bound * sum || -det >= bound * sum) return sign(det);
  return exact_turn(au, av, bu, bv, cu, cv);
}

// A corner in the polygon's plane.
struct Place {
  double u, v;
  bool operator==(const Place&) const = default;
};
inline int turn(Place a, Place b, Place c) { return turn(a.u, a.v, b.u, b.v, c.u, c.v); }

// Whether a and c lie on one side of b, the three in a line (a and c apart from b): the outline
// turns back at b, the tip of a spike out of the polygon or of a cut into it.
inline bool turns_back(Place a, Place b, Place c) {
  if (a == b || c == b) return false;
  return a.u != b.u ? (a.u < b.u) == (c.u < b.u) : (a.v < b.v) == (c.v < b.v);
}

// The polygon seen in its plane, read through the corner indices; `kept` (empty when every corner
// is kept) names the corner of each outline corner. A corner's place is its point's coordinates
// along two unit vectors at right angles to the polygon's normal, turned so that the outline runs
// left round: for a flat polygon, two of its coordinates, one perhaps negated (exact: its places
// turn exactly as its points do, in whatever plane it lies); for one that is not, its point
// projected, one expression of the point alone, so that a point always has one place (where a
// warped polygon folds over itself in its own plane; it is cut on Blender's own float places,
// polygon_ears.hpp).
struct Plane {
  const double* xyz;
  const std::int32_t* corners;
  const std::uint32_t* kept = nullptr;
  double eu[3] = {1, 0, 0}, ev[3] = {0, 1, 0};
  bool flat = true;  // seen in two of its axes: places turn exactly as the points do
  double scale = 0;  // the largest coordinate of a polygon that is not flat: what float coordinates round by some of
  const double* point(std::size_t k) const {
    const std::int32_t i = corners[k];
    return xyz + 3 * static_cast<std::size_t>(i < 0 ? ~i : i);
  }
  // The corner outline corner j is.
  std::size_t corner(std::uint32_t j) const { return kept ? kept[j] : j; }
  Place at(std::uint32_t j) const {
    const double* p = point(corner(j));
    return {p[0] * eu[0] + p[1] * eu[1] + p[2] * eu[2], p[0] * ev[0] + p[1] * ev[1] + p[2] * ev[2]};
  }
  // Whether outline corners i and j stand at one point in space.
  bool same_point(std::uint32_t i, std::uint32_t j) const {
    const double *a = point(corner(i)), *b = point(corner(j));
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
  }
};

// Faces `plane` (its points and corners set) as the polygon of its first n corners faces, at right
// angles to its Newell normal. A polygon whose corners all lie in one plane, exactly or within the
// rounding of a flat face that Blender stored turned (float coordinates: some 2^-24 of the largest),
// is flat, and is seen in the two axes its normal leans along least; any other through the normal's
// own plane. Returns false, the plane unchanged, when the normal is zero: the polygon covers nothing.
bool face_plane(Plane& plane, std::size_t n);

}  // namespace unreal
