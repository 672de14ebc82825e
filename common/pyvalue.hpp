#pragma once
// Python-compatible number helpers.

namespace corvane {

// Python's round(v, n) for a float: the double nearest to the decimal with n places that is nearest
// to v's exact binary value, ties to even; -0.0 comes back as +0.0 when the result is zero.
// NaN and the infinities pass through unchanged.
double round_to(double v, int n);

}  // namespace corvane
