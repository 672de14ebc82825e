/*
 * Rounds a double to n decimals, or to a power of ten when n is negative; infinities and NaN pass
 * through unchanged.
 */
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/pyvalue.hpp"

namespace corvane {

double round_to(double v, int n) {
  if (!std::isfinite(v)) return v;
  double r;
  if (n >= 0) {
    // Correctly rounded fixed notation of the exact binary value, then read back.
    char buf[512];
    int len = std::snprintf(buf, sizeof buf, "%.*f", n > 340 ? 340 : n, v);
    std::string big;
    const char* s = buf;
    if (len < 0 || len >= static_cast<int>(sizeof buf)) {
      big.resize(static_cast<std::size_t>(len > 0 ? len : 0) + 1);
      std::snprintf(big.data(), big.size(), "%.*f", n > 340 ? 340 : n, v);
      s = big.c_str();
      len = static_cast<int>(big.size() - 1);
    }
    std::from_chars(s, s + len, r);
  } else {
    const double p = std::pow(10.0, -n);
    // With n = -2, 1250.0 / 100 = 12.5 rounds to even under the default mode to 12, giving 1200.
    r = std::nearbyint(v / p) * p;
  }
  // Negative zero compares equal to 0.0, so it comes back as plain zero.
  return r == 0.0 ? 0.0 : r;
}

}  // namespace corvane
