#pragma once
// The growth exponent k of cost ~ size^k over a few sizes (least squares on the logarithms): 1 is
// linear, and what a benchmark at three sizes prints beside its rows.
#include <cmath>
#include <utility>
#include <vector>

inline double growth_exponent(const std::vector<std::pair<double, double>>& size_cost) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& [n, c] : size_cost) {
    const double x = std::log(n), y = std::log(c);
    sx += x, sy += y, sxx += x * x, sxy += x * y;
  }
  const double k = static_cast<double>(size_cost.size());
  return (k * sxy - sx * sy) / (k * sxx - sx * sx);
}
