#include "headless/polygon_plane.hpp"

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

}  // namespace unreal
