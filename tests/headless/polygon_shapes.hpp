#pragma once
// Polygons of many corners built in code, each running left round in its plane: the shapes whose
// cutting into triangles the tests check and the benchmarks time.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "headless/polygon_plane.hpp"

namespace corvane_test {

using unreal::Place;
using Outline = std::vector<Place>;
inline constexpr double PI = 3.14159265358979323846;

// The outline's points laid out as a mesh holds them, and the plane seen through its corners.
struct Polygon {
  std::vector<double> xyz;
  std::vector<std::int32_t> corners;
  explicit Polygon(const Outline& pts) {
    for (const Place& p : pts) {
      xyz.insert(xyz.end(), {p.u, p.v, 0});
      corners.push_back(static_cast<std::int32_t>(corners.size()));
    }
  }
  unreal::Plane plane() const { return {xyz.data(), corners.data()}; }
};

// ---- Shapes, each running left round. ----

// Teeth 1 wide and 2 high on a bar 1 high, a gap of 1 between them: 4 corners a tooth.
inline Outline comb(int teeth) {
  const double w = 2 * teeth - 1;
  Outline o{{0, 0}, {w, 0}};
  for (int t = teeth - 1; t >= 0; --t) {
    o.push_back({2.0 * t + 1, 3});
    o.push_back({2.0 * t, 3});
    if (t > 0) o.push_back({2.0 * t, 1}), o.push_back({2.0 * t - 1, 1});
  }
  return o;
}

// Teeth of a saw along a base: each rises straight and falls along a slope.
inline Outline sawtooth(int teeth) {
  Outline o{{0, 0}, {static_cast<double>(teeth), 0}};
  for (int k = teeth; k >= 1; --k) o.push_back({static_cast<double>(k), 2}), o.push_back({k - 1.0, 1});
  return o;
}

// A strip half a unit wide wound out from the middle, turns a unit apart.
inline Outline spiral(int corners) {
  const int side = corners / 2;
  const double turns = 10;
  Outline o;
  const auto at = [&](int k, double less) {
    const double a = 2 * PI * turns * k / (side - 1), r = 2 + a / (2 * PI) - less;
    return Place{r * std::cos(a), r * std::sin(a)};
  };
  for (int k = 0; k < side; ++k) o.push_back(at(k, 0));
  for (int k = side - 1; k >= 0; --k) o.push_back(at(k, 0.5));
  return o;
}

// Corners at even angles round the middle, at radii from `radius`.
template <class Radius>
inline Outline star_shaped(int corners, Radius radius) {
  Outline o;
  for (int k = 0; k < corners; ++k) {
    const double a = 2 * PI * k / corners, r = radius();
    o.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return o;
}
inline Outline random_star(int corners) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> r(0.1, 1);
  return star_shaped(corners, [&] { return r(rng); });
}
// A coast: the radius a random walk drawn back to 1.
inline Outline coastline(int corners) {
  std::mt19937 rng(11);
  std::normal_distribution<double> step(0, 0.03);
  double log_r = 0;
  return star_shaped(corners, [&] { return std::exp(log_r = 0.999 * log_r + step(rng)); });
}

// Bars of heights 1 to 20 on a baseline that holds a corner under each bar's side; bars of one
// height side by side leave a corner in line on their tops.
inline Outline bar_chart(int bars) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> height(1, 20);
  std::vector<double> h(bars);
  for (double& x : h) x = height(rng);
  Outline o;
  for (int k = 0; k <= bars; ++k) o.push_back({static_cast<double>(k), 0});
  o.push_back({static_cast<double>(bars), h[bars - 1]});
  for (int j = bars - 1; j >= 1; --j) {
    o.push_back({static_cast<double>(j), h[j]});
    if (h[j] != h[j - 1]) o.push_back({static_cast<double>(j), h[j - 1]});
  }
  o.push_back({0, h[0]});
  return o;
}

// A rectangle whose bottom and top hold `per_edge` corners each (unevenly spaced, as a curved wall's
// are seen in its plane), with a V notch into its top when `notch`.
inline Outline plate(double width, double height, int per_edge, bool notch) {
  Outline o;
  const auto u = [&](int k) { return width * (1 - std::cos(PI * k / (per_edge - 1))) / 2; };
  for (int k = 0; k < per_edge; ++k) o.push_back({u(k), 0});
  for (int k = per_edge - 1; k >= 0; --k) {
    o.push_back({u(k), height});
    if (notch && k == per_edge / 2) o.push_back({(u(k) + u(k - 1)) / 2, height / 2});
  }
  return o;
}

}  // namespace corvane_test
