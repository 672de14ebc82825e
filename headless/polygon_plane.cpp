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

bool face_plane(Plane& plane, std::size_t n) {
  // The Newell normal as the sum of the fan's crosses from corner 0.
  const double* o = plane.point(0);
  double normal[3] = {0, 0, 0}, a[3] = {plane.point(1)[0] - o[0], plane.point(1)[1] - o[1], plane.point(1)[2] - o[2]};
  for (std::size_t k = 2; k < n; ++k) {
    const double* p = plane.point(k);
    const double b[3] = {p[0] - o[0], p[1] - o[1], p[2] - o[2]};
    normal[0] += a[1] * b[2] - a[2] * b[1];
    normal[1] += a[2] * b[0] - a[0] * b[2];
    normal[2] += a[0] * b[1] - a[1] * b[0];
    std::copy(b, b + 3, a);
  }
  const double ax = std::abs(normal[0]), ay = std::abs(normal[1]), az = std::abs(normal[2]);
  if (!(ax > 0 || ay > 0 || az > 0)) return false;
  const int drop = ax >= ay && ax >= az ? 0 : ay >= az ? 1 : 2, iu = (drop + 1) % 3, iv = (drop + 2) % 3;
  bool flat = true;
  for (std::size_t k = 1; k < n && flat; ++k) flat = plane.point(k)[drop] == o[drop];
  // Scaled by its largest part first, so that neither the squares nor the length leave the doubles.
  const double largest = std::max({ax, ay, az}), nx = normal[0] / largest, ny = normal[1] / largest, nz = normal[2] / largest;
  const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
  std::fill(plane.eu, plane.eu + 3, 0.0);
  std::fill(plane.ev, plane.ev + 3, 0.0);
  plane.flat = flat || !std::isfinite(length);
  if (plane.flat) {
    plane.eu[iu] = 1;
    plane.ev[iv] = normal[drop] < 0 ? -1 : 1;
    return true;
  }
  // u along the cross of the normal and the axis it leans along least, v = normal x u.
  const double unit[3] = {nx / length, ny / length, nz / length};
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
  return true;
}

}  // namespace unreal
