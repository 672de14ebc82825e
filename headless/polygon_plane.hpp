#pragma once
// A polygon seen in its plane, and which way three of its corners turn there, decided exactly: what
// both ways of cutting a polygon into triangles (ear clipping, the sweep) stand on.
#include <cstddef>
#include <cstdint>

namespace unreal {

inline int sign(double d) { return d > 0 ? 1 : d < 0 ? -1 : 0; }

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

// The polygon seen in its plane: two of a corner's coordinates, one perhaps negated (exact), read
// through the corner indices; `kept` (empty when every corner is kept) names the corner of each
// outline corner.
struct Plane {
  const double* xyz;
  const std::int32_t* corners;
  const std::uint32_t* kept;
  int iu, iv;
  double flip;
  const double* point(std::size_t k) const {
    const std::int32_t i = corners[k];
    return xyz + 3 * static_cast<std::size_t>(i < 0 ? ~i : i);
  }
  Place at(std::uint32_t j) const {
    const double* p = point(kept ? kept[j] : j);
    return {p[iu], flip * p[iv]};
  }
};

}  // namespace unreal
