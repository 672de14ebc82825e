#include "headless/polygon_sweep.hpp"
#include "tests/headless/polygon_shapes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace unreal;
using namespace corvane_test;

namespace {

struct Cut {
  int result;
  std::vector<std::uint32_t> triangles;
  std::uint64_t steps;
};

Cut cut(const Outline& pts, PolygonSweep& sweep, std::uint64_t work = ~std::uint64_t{0} >> 1) {
  const Polygon poly(pts);
  Cut c{0, {7, 7, 7}, work};  // something there before, which must stay
  c.result = sweep_fill(poly.plane(), pts.size(), c.triangles, sweep, work);
  c.steps -= work;
  return c;
}

double area(const Outline& pts) {
  double a = 0;
  for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) a += (pts[j].u - pts[i].u) * (pts[j].v + pts[i].v);
  return a / 2;
}

// Whether the triangles cut the polygon exactly: n - 2 of them, each turning left, each outline edge
// in one of them as the outline runs and each diagonal in two, once each way, their areas adding up
// to the polygon's. Says what is wrong, or nothing.
std::string check_cut(const Outline& pts, const std::vector<std::uint32_t>& tri) {
  const std::size_t n = pts.size();
  if (tri.size() != 3 * (n - 2)) return "triangles: " + std::to_string(tri.size() / 3);
  std::vector<std::uint64_t> edges;
  double sum = 0;
  for (std::size_t k = 0; k < tri.size(); k += 3) {
    const std::uint32_t a = tri[k], b = tri[k + 1], c = tri[k + 2];
    if (std::max({a, b, c}) >= n) return "corner out of range";
    if (turn(pts[a], pts[b], pts[c]) <= 0) return "triangle " + std::to_string(k / 3) + " does not turn left";
    sum += area({pts[a], pts[b], pts[c]});
    for (const auto& [x, y] : {std::pair{a, b}, {b, c}, {c, a}}) edges.push_back(std::uint64_t{x} << 32 | y);
  }
  std::sort(edges.begin(), edges.end());
  if (std::adjacent_find(edges.begin(), edges.end()) != edges.end()) return "an edge used twice one way";
  for (const std::uint64_t e : edges) {
    const auto x = static_cast<std::uint32_t>(e >> 32), y = static_cast<std::uint32_t>(e);
    const bool outline = (x + 1) % n == y;
    if (!outline && !std::binary_search(edges.begin(), edges.end(), std::uint64_t{y} << 32 | x))
      return "diagonal used one way only";
  }
  for (std::uint32_t k = 0; k < n; ++k)
    if (!std::binary_search(edges.begin(), edges.end(), std::uint64_t{k} << 32 | ((k + 1) % n)))
      return "outline edge " + std::to_string(k) + " in no triangle";
  if (std::abs(sum - area(pts)) > 1e-9 * area(pts)) return "areas do not add up";
  return "";
}

Outline started_at(Outline o, std::size_t k) {
  std::rotate(o.begin(), o.begin() + static_cast<std::ptrdiff_t>(k % o.size()), o.end());
  return o;
}
// Seen from behind: u negated, the corners in reverse so that it still runs left round.
Outline mirrored(Outline o) {
  for (Place& p : o) p.u = -p.u;
  std::reverse(o.begin(), o.end());
  return o;
}
Outline quarter_turned(Outline o) {
  for (Place& p : o) p = {-p.v, p.u};
  return o;
}

}  // namespace

// Every simple polygon is cut into n - 2 triangles that turn left and tile it, none of them lying
// along a run of corners in a line, whichever corner it starts at, mirrored or turned a quarter (the
// sweep then crossing a comb's teeth the other way); and the steps it takes stay within a fixed
// multiple of n log n (a quadratic walk would pass it by far on the large shapes).
TEST(PolygonSweep, SimplePolygonsAreCutIntoTrianglesThatTileThem) {
  const std::pair<std::string, Outline> cases[] = {
      {"triangle", {{0, 0}, {1, 0}, {0, 1}}},
      {"square with a corner in each edge's middle", {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}},
      {"L", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}},
      {"dart", {{0, 0}, {2, -1}, {0, 3}, {-2, -1}}},
      {"five-point star", star_shaped(10, [k = 0]() mutable { return k++ % 2 ? 0.4 : 1.0; })},
      {"small comb", comb(3)},
      {"comb of 2,500 teeth", comb(2500)},
      {"sawtooth of 5,000 teeth", sawtooth(5000)},
      {"spiral strip", spiral(10000)},
      {"random star", random_star(20000)},
      {"coastline", coastline(100000)},
      {"bar chart", bar_chart(16957)},
      {"notched plate", plate(10, 1, 5000, true)},
      {"wall", plate(20, 3, 3000, false)},
  };
  PolygonSweep sweep;
  for (const auto& [name, shape] : cases) {
    const double n = static_cast<double>(shape.size());
    const std::vector<std::pair<std::string, Outline>> ways = {
        {"", shape},
        {", from its middle corner", started_at(shape, shape.size() / 2)},
        {", mirrored", mirrored(shape)},
        {", turned a quarter", quarter_turned(started_at(shape, 1))},
    };
    for (const auto& [how, pts] : ways) {
      SCOPED_TRACE(name + how);
      const Cut c = cut(pts, sweep);
      ASSERT_EQ(c.result, 1);
      ASSERT_TRUE(std::equal(c.triangles.begin(), c.triangles.begin() + 3, std::vector<std::uint32_t>{7, 7, 7}.begin()));
      EXPECT_EQ(check_cut(pts, {c.triangles.begin() + 3, c.triangles.end()}), "");
      EXPECT_LE(static_cast<double>(c.steps), 12 * n * std::log2(n) + 64) << n;
    }
  }
}

// An outline that is not simple in the plane gives 0 and appends nothing, wherever it starts; so
// does one running right round, one of corners all in a line, and one with a coordinate that is
// not a number or is too large for its turns.
TEST(PolygonSweep, OutlinesThatAreNotSimpleGiveNothing) {
  Outline two_lines;  // corners on two lines, taken in turn: its closing edge crosses every other
  for (int k = 0; k < 1000; ++k) two_lines.push_back({static_cast<double>(k), k % 2 ? 1.0 : 0.0});
  Outline wound_twice;  // a star going round twice
  for (int k = 0; k < 15; ++k) wound_twice.push_back({std::cos(4 * PI * k / 15), std::sin(4 * PI * k / 15)});
  const std::pair<std::string, Outline> cases[] = {
      {"figure eight", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}},
      {"two squares touching at a corner", {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}},
      {"a corner on another edge", {{0, 0}, {4, 0}, {4, 2}, {2, 0}, {0, 2}}},
      {"an edge along another", {{0, 0}, {4, 0}, {4, 1}, {3, 1}, {3, 0}, {1, 0}, {1, 1}, {0, 1}}},
      {"a spike turning back along itself", {{0, 0}, {2, 0}, {2, 2}, {1, 2}, {1, 3}, {1, 1}, {0, 2}}},
      {"folded back at a corner: neighbours at one place", {{0, 0}, {2, 0}, {2, 2}, {2, 2}, {0, 2}}},
      {"alternating two lines", two_lines},
      {"wound twice", wound_twice},
      // Two edges that cross while every span still looks whole: only testing neighbours tells.
      {"edges crossing inside a span", {{1, 3}, {3, 2}, {1, 1}, {4, 3}, {2, 3}, {0, 0}, {4, 2}}},
      {"running right round", [] {
         Outline o = comb(3);
         std::reverse(o.begin(), o.end());
         return o;
       }()},
      {"all in a line", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {"a coordinate not a number", {{0, 0}, {1, 0}, {std::nan(""), 1}, {0, 1}}},
      {"a coordinate past 2^500", {{0, 0}, {1, 0}, {1, 0x1p501}, {0, 1}}},
  };
  PolygonSweep sweep;
  for (const auto& [name, shape] : cases)
    for (std::size_t start : {std::size_t{0}, std::size_t{1}, shape.size() / 2}) {
      SCOPED_TRACE(name + ", from corner " + std::to_string(start));
      const Cut c = cut(started_at(shape, start), sweep);
      EXPECT_EQ(c.result, 0);
      EXPECT_EQ(c.triangles, (std::vector<std::uint32_t>{7, 7, 7}));
    }
}

// A polygon that crosses itself stops the sweep where it crosses: a random one of a million corners
// is turned away for little more than its sort (a cut takes 15 to 65 steps a corner).
TEST(PolygonSweep, ACrossingStopsTheSweepEarly) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> at(0, 1);
  Outline pts(1 << 20);
  for (Place& p : pts) p = {at(rng), at(rng)};
  PolygonSweep sweep;
  const Cut c = cut(pts, sweep);
  EXPECT_EQ(c.result, 0);
  EXPECT_LT(c.steps, 12 * pts.size());
}

// Work running out gives -1 and appends nothing, at any point of the cut; the work the whole cut
// takes is enough.
TEST(PolygonSweep, WorkRunningOutGivesNothing) {
  const Outline pts = comb(200);
  PolygonSweep sweep;
  const std::uint64_t needed = cut(pts, sweep).steps;
  for (const std::uint64_t work : {std::uint64_t{0}, needed / 10, needed / 2, needed - 1}) {
    const Cut c = cut(pts, sweep, work);
    EXPECT_EQ(c.result, -1) << work;
    EXPECT_EQ(c.triangles, (std::vector<std::uint32_t>{7, 7, 7}));
  }
  EXPECT_EQ(cut(pts, sweep, needed).result, 1);
}

// Small random outlines on a grid of 5 by 5 (corners in line, edges touching and overlapping at
// every turn): the sweep cuts exactly those that are simple and run left round, as testing every
// pair of edges tells.
TEST(PolygonSweep, RandomOutlinesOnAGridAreCutExactlyWhenSimple) {
  const auto meets = [](Place a, Place b, Place c, Place d) {
    const auto on = [](Place p, Place q, Place x) {
      return turn(p, q, x) == 0 && std::min(p.u, q.u) <= x.u && x.u <= std::max(p.u, q.u) && std::min(p.v, q.v) <= x.v &&
             x.v <= std::max(p.v, q.v);
    };
    const int o1 = turn(a, b, c), o2 = turn(a, b, d), o3 = turn(c, d, a), o4 = turn(c, d, b);
    return (o1 * o2 < 0 && o3 * o4 < 0) || on(a, b, c) || on(a, b, d) || on(c, d, a) || on(c, d, b);
  };
  const auto simple = [&](const Outline& o) {
    const std::size_t n = o.size();
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j) {
        if (o[i] == o[j]) return false;
        const Place a = o[i], b = o[(i + 1) % n], c = o[j], d = o[(j + 1) % n];
        if (j == i + 1 || (i == 0 && j == n - 1)) {
          const bool at_b = j == i + 1;
          const Place x = at_b ? a : b, m = at_b ? b : a, y = at_b ? d : c;  // the shared corner m
          if (turn(x, m, y) == 0 && turns_back(x, m, y)) return false;
        } else if (meets(a, b, c, d)) {
          return false;
        }
      }
    return true;
  };
  std::mt19937 rng(13);
  std::uniform_int_distribution<int> coordinate(0, 4), corners(3, 9);
  PolygonSweep sweep;
  int cut_count = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    Outline o(static_cast<std::size_t>(corners(rng)));
    for (Place& p : o) p = {static_cast<double>(coordinate(rng)), static_cast<double>(coordinate(rng))};
    const bool expected = simple(o) && area(o) > 0;
    const Cut c = cut(o, sweep);
    SCOPED_TRACE(::testing::PrintToString(trial));
    ASSERT_EQ(c.result, expected ? 1 : 0);
    if (expected) {
      ++cut_count;
      ASSERT_EQ(check_cut(o, {c.triangles.begin() + 3, c.triangles.end()}), "");
    }
  }
  EXPECT_GT(cut_count, 500);
}
