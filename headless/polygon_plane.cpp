#include "headless/polygon_plane.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace unreal {
namespace {

// A double as the sum of two that do not overlap: a + b, a * b exactly.
struct Two {
  double hi, lo;
};
Two two_sum(double a, double b) {
  const double x = a + b, bv = x - a, av = x - bv;
  return {x, (a - av) + (b - bv)};
}
Two two_product(double a, double b) {
  const double x = a * b;
  return {x, std::fma(a, b, -x)};
}

}  // namespace

// The sign of (a - c) x (b - c) summed exactly: its six products, each split into two doubles,
// grown into an expansion of parts that do not overlap (zeros left out), whose largest part has
// the sign of the whole.
int exact_turn(double au, double av, double bu, double bv, double cu, double cv) {
  const Two terms[6] = {two_product(au, bv), two_product(-au, cv), two_product(-cu, bv),
                        two_product(-av, bu), two_product(av, cu),  two_product(cv, bu)};
  double e[12];
  int m = 0;
  for (const Two& t : terms)
    for (const double x : {t.lo, t.hi}) {
      double q = x;
      int k = 0;
      for (int i = 0; i < m; ++i) {
        const Two s = two_sum(q, e[i]);
        q = s.hi;
        if (s.lo != 0) e[k++] = s.lo;
      }
      if (q != 0) e[k++] = q;
      m = k;
    }
  return m == 0 ? 0 : sign(e[m - 1]);
}

namespace polygon_plane {

// A sum kept as a double and the rounding it lost on the way (Neumaier), each product's rounding
// added in: terms that cancel in exact arithmetic cancel here to within a rounding of the roundings.
struct Sum {
  double hi = 0, lo = 0;
  void add_product(double a, double b) {
    const Two p = two_product(a, b), s = two_sum(hi, p.hi);
    hi = s.hi;
    lo += s.lo + p.lo;
  }
  double value() const { return hi + lo; }
};

// Sets the plane of a flat polygon: the two axes other than `drop`, turned to run left round for
// a normal whose part along `drop` has the sign `facing`.
void axis_plane(Plane& plane, int drop, double facing) {
  std::fill(plane.eu, plane.eu + 3, 0.0);
  std::fill(plane.ev, plane.ev + 3, 0.0);
  plane.eu[(drop + 1) % 3] = 1;
  plane.ev[(drop + 2) % 3] = facing < 0 ? -1 : 1;
  plane.flat = true;
}

}  // namespace polygon_plane

bool face_plane(Plane& plane, std::size_t n) {
  using polygon_plane::axis_plane;
  // A polygon whose corners share one coordinate (most of Blender's large n-gons: caps, plates,
  // lettering laid flat) is seen in the other two, its facing the sign of its area there.
  const double* o = plane.point(0);
  bool shared[3] = {true, true, true};
  for (std::size_t k = 1; k < n && (shared[0] || shared[1] || shared[2]); ++k) {
    const double* p = plane.point(k);
    for (int i = 0; i < 3; ++i) shared[i] = shared[i] && p[i] == o[i];
  }
  if (shared[0] || shared[1] || shared[2]) {
    const int drop = shared[2] ? 2 : shared[1] ? 1 : 0, iu = (drop + 1) % 3, iv = (drop + 2) % 3;
    double area = 0;
    for (std::size_t k = 2; k < n; ++k) {
      const double *a = plane.point(k - 1), *b = plane.point(k);
      area += (a[iu] - o[iu]) * (b[iv] - o[iv]) - (a[iv] - o[iv]) * (b[iu] - o[iu]);
    }
    if (!(area > 0 || area < 0)) return false;
    axis_plane(plane, drop, area);
    return true;
  }
  // Any other: its Newell normal summed edge by edge, each rounding kept, so that whether it is flat
  // is decided on the plane it lies in, not on one that rounding tilted; and the largest coordinate
  // on the way.
  polygon_plane::Sum sum[3];
  double scale = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const double *a = plane.point(k == 0 ? n - 1 : k - 1), *b = plane.point(k);
    sum[0].add_product(a[1] - b[1], a[2] + b[2]);
    sum[1].add_product(a[2] - b[2], a[0] + b[0]);
    sum[2].add_product(a[0] - b[0], a[1] + b[1]);
    scale = std::max({scale, std::abs(b[0]), std::abs(b[1]), std::abs(b[2])});
  }
  const double normal[3] = {sum[0].value(), sum[1].value(), sum[2].value()};
  const int drop = leaning_most(normal);
  const double largest = std::abs(normal[drop]);
  if (!(largest > 0)) return false;
  // Scaled by its largest part first, so that neither the squares nor the length leave the doubles.
  const double nx = normal[0] / largest, ny = normal[1] / largest, nz = normal[2] / largest;
  const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
  // Past some 2^40 (a thousand million kilometres) a warped polygon's float places would overflow
  // as Blender's own do: such a polygon is seen in its axes.
  if (!std::isfinite(length) || !(scale < 0x1p40)) {
    axis_plane(plane, drop, normal[drop]);
    return true;
  }
  const double unit[3] = {nx / length, ny / length, nz / length};
  // Flat within the rounding of float coordinates: every corner as far along the normal as the
  // first, to some 2^-20 of the largest coordinate (a few roundings of each of two corners).
  double low = 0, high = 0;
  for (std::size_t k = 1; k < n; ++k) {
    const double* p = plane.point(k);
    const double d = unit[0] * (p[0] - o[0]) + unit[1] * (p[1] - o[1]) + unit[2] * (p[2] - o[2]);
    low = std::min(low, d);
    high = std::max(high, d);
  }
  if (high - low <= 0x1p-20 * scale) {
    axis_plane(plane, drop, normal[drop]);
    return true;
  }
  // u along the cross of the normal and the axis it leans along least, v = normal x u.
  const double ax = std::abs(nx), ay = std::abs(ny), az = std::abs(nz);
  const int least = ax <= ay && ax <= az ? 0 : ay <= az ? 1 : 2, l1 = (least + 1) % 3, l2 = (least + 2) % 3;
  double u[3] = {0, 0, 0};
  u[l1] = unit[l2];
  u[l2] = -unit[l1];
  const double ul = std::sqrt(u[l1] * u[l1] + u[l2] * u[l2]);
  u[l1] /= ul;
  u[l2] /= ul;
  std::copy(u, u + 3, plane.eu);
  plane.ev[0] = unit[1] * u[2] - unit[2] * u[1];
  plane.ev[1] = unit[2] * u[0] - unit[0] * u[2];
  plane.ev[2] = unit[0] * u[1] - unit[1] * u[0];
  plane.flat = false;
  plane.scale = scale;
  return true;
}

}  // namespace unreal
