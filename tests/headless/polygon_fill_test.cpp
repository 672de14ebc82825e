#include "headless/polygon_fill.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace unreal;

namespace {

Vector newell(const std::vector<Vector>& pts) {
  Vector n;
  for (std::size_t k = 1; k + 1 < pts.size(); ++k) n = n + (pts[k] - pts[0]).cross(pts[k + 1] - pts[0]);
  return n;
}

// Whether the point p lies inside the flat outline `pts`, both seen along the axis its normal leans
// along most (crossing count).
bool inside(const std::vector<Vector>& pts, const Vector& p) {
  const Vector n = newell(pts);
  const int drop = std::abs(n.x) >= std::abs(n.y) && std::abs(n.x) >= std::abs(n.z) ? 0 : std::abs(n.y) >= std::abs(n.z) ? 1 : 2;
  const int iu = (drop + 1) % 3, iv = (drop + 2) % 3;
  const double x = p[iu], y = p[iv];
  bool in = false;
  for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
    const double xi = pts[i][iu], yi = pts[i][iv], xj = pts[j][iu], yj = pts[j][iv];
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

// A star of `points` points round the origin in the XY plane, outer radius 2, inner 1.
std::vector<Vector> star(int points) {
  std::vector<Vector> out;
  for (int k = 0; k < 2 * points; ++k) {
    const double a = k * 3.14159265358979323846 / points, r = k % 2 ? 1 : 2;
    out.emplace_back(r * std::cos(a), r * std::sin(a), 0);
  }
  return out;
}

std::vector<Vector> reversed(std::vector<Vector> v) { return {v.rbegin(), v.rend()}; }

// The polygon started at its corner `k`.
std::vector<Vector> starting_at(std::vector<Vector> v, std::size_t k) {
  std::rotate(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v;
}

// fill_polygon over the corners `pts`, each its own point, the last one marked as FBX marks it.
bool fill_points(const std::vector<Vector>& pts, std::vector<std::uint32_t>& out, PolygonFill& fill) {
  std::vector<double> xyz;
  std::vector<std::int32_t> corners;
  for (const Vector& p : pts) {
    xyz.insert(xyz.end(), {p.x, p.y, p.z});
    corners.push_back(static_cast<std::int32_t>(corners.size()));
  }
  if (!corners.empty()) corners.back() = ~corners.back();
  return fill_polygon(xyz, corners, out, fill);
}

// A flat polygon turned into another plane: (x, y, 0) to (x, 0.3 x + 0.2 y, y).
std::vector<Vector> tilted(std::vector<Vector> v) {
  for (Vector& p : v) p = {p.x, 0.3 * p.x + 0.2 * p.y, p.y};
  return v;
}

// Whether the triangles `out` of the polygon `pts` add up to its area, none facing away (none turned
// against it by more than `slack` of its area: rounding's share).
bool cut_inside_outline(const std::vector<Vector>& pts, const std::vector<std::uint32_t>& out, double slack = 0) {
  const Vector n = newell(pts);
  double area = 0;
  bool away = false;
  for (std::size_t k = 0; k < out.size(); k += 3) {
    const Vector t = (pts[out[k + 1]] - pts[out[k]]).cross(pts[out[k + 2]] - pts[out[k]]);
    area += t.length();
    away = away || t.dot(n) < -slack * n.length();
  }
  return !away && std::abs(area - n.length()) <= 1e-9 * n.length();
}

// A bar whose two long edges each bear teeth standing up out of it, each tooth's upright edges at
// one place in the polygon's plane (its Newell normal is the bar's: the teeth's cancel): the
// outline folds over itself there, and the teeth are cut standing.
std::vector<Vector> bar_with_teeth() {
  std::vector<Vector> teeth{{0, 0, 0}};
  for (int t = 0; t < 3; ++t)
    for (const auto& [x, z] : {std::pair{2 * t + 1, 0}, {2 * t + 1, 3}, {2 * t + 2, 3}, {2 * t + 2, 0}}) teeth.emplace_back(x, 0, z);
  teeth.emplace_back(7, 0, 0);
  teeth.emplace_back(7, 4, 0);
  for (int t = 3; t-- > 0;)
    for (const auto& [x, z] : {std::pair{2 * t + 2, 0}, {2 * t + 2, 3}, {2 * t + 1, 3}, {2 * t + 1, 0}}) teeth.emplace_back(x, 4, z);
  teeth.emplace_back(0, 4, 0);
  return teeth;
}

}  // namespace

// Each polygon's triangles cover exactly its own outline (their areas add up to its area, each faces
// as it faces and covers something, the middle of each lies inside it), corners given twice or in a
// line included; convex polygons and polygons whose first corner sees them whole keep the fan from
// that corner; polygons that cover nothing give none.
TEST(PolygonFill, EveryPolygonIsCutInsideItsOwnOutlineFacingAsItFaces) {
  struct Case {
    std::string name;
    std::vector<Vector> pts;
    std::vector<std::uint32_t> exact;  // the triangles expected, where they are one choice
    std::size_t triangles;
    bool flat;  // lies in one plane (to within rounding): each triangle's middle is checked to be inside
    bool slivers = false;  // a triangle may cover nothing (its corners in a line, or in one to float rounding)
    double area = 0;  // the triangles' area in space, where it is more than the outline's (teeth standing out of it)
  };
  const std::vector<Vector> l_from_notch = {{2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}, {0, 0, 0}, {2, 0, 0}};
  // Four rhombi of 1 (2 by 1) along +X, +Y, -X and -Y that meet at the origin, each with a corner
  // of its own there, as Blender writes unmerged vertices.
  const std::vector<Vector> petals = {{0, 0, 0},  {1, -0.5, 0},  {2, 0, 0},  {1, 0.5, 0},  {0, 0, 0},  {0.5, 1, 0},
                                      {0, 2, 0},  {-0.5, 1, 0},  {0, 0, 0},  {-1, 0.5, 0}, {-2, 0, 0}, {-1, -0.5, 0},
                                      {0, 0, 0},  {-0.5, -1, 0}, {0, -2, 0}, {0.5, -1, 0}};
  // Two rhombi of 3.6 by 1.8 along +X and -X that meet at (2.1, 0.5), whose edges leave that point
  // in line, started at a corner of the second.
  std::vector<Vector> two_petals;
  for (const auto& [x, y] : {std::pair{0.0, 0.0}, {1.0, -0.5}, {2.0, 0.0}, {1.0, 0.5}, {0.0, 0.0}, {-1.0, 0.5}, {-2.0, 0.0}, {-1.0, -0.5}})
    two_petals.emplace_back(2.1 + 1.8 * x, 0.5 + 1.8 * y, 0);
  const std::vector<Vector> teeth = bar_with_teeth();
  // Large shapes whose ears lie past long runs of corners in a line: a comb of 2,500 teeth on its
  // bar, and a curved wall (a 30 degree arc of radius 10 stood 3 high) whose bottom and top each
  // hold 1,500 corners, in a line seen in its own plane but for the rounding of Blender's float
  // places: cut as Blender cuts it, some of its triangles lie along its rims, as Blender's own do.
  std::vector<Vector> big_comb = {{0, 0, 0}, {5000, 0, 0}};
  for (int t = 2500; t-- > 0;)
    for (const auto& [x, y] : {std::pair{2 * t + 2, 3}, {2 * t + 1, 3}, {2 * t + 1, 1}, {2 * t, 1}}) big_comb.emplace_back(x, y, 0);
  std::vector<Vector> wall;
  for (const double z : {0.0, 3.0})
    for (int k = 0; k < 1500; ++k) {
      const double a = (z == 0 ? k : 1499 - k) * 3.14159265358979323846 / 6 / 1499;
      wall.emplace_back(10 * std::cos(a), 10 * std::sin(a), z);
    }
  // Blender's gear of 4,000 corners (radii 1 and 0.95) warped by z = 0.05 sin 3t, its corners stored
  // as floats: the sweep's long diagonals cross its surface, Blender's cut follows it.
  std::vector<Vector> warped_gear;
  for (int k = 0; k < 4000; ++k) {
    const double t = 2 * 3.14159265358979323846 * k / 4000, r = k % 2 ? 0.95 : 1;
    warped_gear.emplace_back(static_cast<float>(r * std::cos(t)), static_cast<float>(r * std::sin(t)), static_cast<float>(0.05 * std::sin(3 * t)));
  }
  // A dart whose reflex corner 1 turns by 2 where its products round by 4: cut along its outside
  // diagonal when decided in doubles.
  constexpr double big = 134217728;
  const Case cases[] = {
      {"triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, 1, true},
      {"convex quad", {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}, 2, true},
      {"clockwise quad", reversed({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}), {0, 1, 2, 0, 2, 3}, 2, true},
      // A dart: its notch (0, 0) is the reflex corner.
      {"dart, reflex corner 0", {{0, 0, 0}, {2, -1, 0}, {0, 3, 0}, {-2, -1, 0}}, {0, 1, 2, 0, 2, 3}, 2, true},
      {"dart, reflex corner 1", {{-2, -1, 0}, {0, 0, 0}, {2, -1, 0}, {0, 3, 0}}, {1, 2, 3, 1, 3, 0}, 2, true},
      {"dart, reflex corner 2", {{0, 3, 0}, {-2, -1, 0}, {0, 0, 0}, {2, -1, 0}}, {0, 1, 2, 0, 2, 3}, 2, true},
      {"dart, reflex corner 3", {{2, -1, 0}, {0, 3, 0}, {-2, -1, 0}, {0, 0, 0}}, {1, 2, 3, 1, 3, 0}, 2, true},
      {"convex hexagon", {{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {2, 2, 0}, {0, 2, 0}, {-1, 1, 0}}, {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5}, 4, true},
      {"L seen whole from its first corner", {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}}, {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5}, 4, true},
      {"L from its notch's neighbour", {{2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}, {0, 0, 0}, {2, 0, 0}}, {}, 4, true},
      {"L, clockwise", reversed(l_from_notch), {}, 4, true},
      {"L tilted out of every axis plane", tilted(l_from_notch), {}, 4, true},
      {"six-point star", star(6), {}, 10, true},
      {"six-point star, clockwise", reversed(star(6)), {}, 10, true},
      {"star of 40 points, tilted", tilted(star(40)), {}, 78, true},
      // Flat on a slope, its edge from corner 2 to corner 3 running back through corner 1: cut with
      // the incidences it has in its own plane, as a level one is (on rounded places in a plane at
      // right angles to its normal, corner 1 falls off that edge and the cut leaves the outline).
      {"tilted pentagon touching itself", {{0, -6, -2}, {2, -10, -3}, {5, -17, -5}, {-4, 4, 1}, {-4, -4, -3}}, {}, 3, true, true},
      // Its teeth stand on a line of corners: the last triangle clipped may lie along it.
      {"comb", {{0, 0, 0}, {5, 0, 0}, {5, 3, 0}, {4, 3, 0}, {4, 1, 0}, {3, 1, 0}, {3, 3, 0}, {2, 3, 0}, {2, 1, 0}, {1, 1, 0}, {1, 3, 0}, {0, 3, 0}}, {}, 10, true, true},
      // Corners on both edges beside corner 0: its fan's first and last triangles lie in a line, in
      // space too; the rest cover the polygon.
      {"convex, corners on the edges beside corner 0", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5}, 4, true, true},
      {"corner in line with its neighbours", {{1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}}, {0, 1, 2, 0, 2, 3, 0, 3, 4}, 3, true},
      // Unmerged vertices: two corners at one place each turn by zero, the notch's reflex corner among
      // them; every ear round the notch must still be tested against it.
      {"V notch given twice", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.75, 1, 0}, {0.5, 0.5, 0}, {0.5, 0.5, 0}, {0.25, 1, 0}, {0, 1, 0}}, {}, 5, true},
      {"L notch given twice", {{0, 2, 0}, {0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 2, 0}}, {}, 4, true},
      {"L, first and last corner at one place", {{2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}, {0, 0, 0}, {2, 0, 0}, {2, 1, 0}}, {}, 4, true},
      // A straight corner beside the notch: no ear, whatever its neighbours.
      {"L, a corner in line beside its notch", {{2, 1, 0}, {1, 1, 0}, {1, 1.5, 0}, {1, 2, 0}, {0, 2, 0}, {0, 0, 0}, {2, 0, 0}}, {}, 5, true},
      // Corner 1 turns straight back over corner 0: the fan from corner 0 would fold back through it.
      {"spike back over the first corner", {{2, 1, 0}, {1, 1, 0}, {3, 1, 0}, {1, 2, 0}, {0, 2, 0}, {0, 0, 0}}, {}, 4, true},
      // Polygons that touch themselves: a corner at one place twice, apart. Other visits of an ear's
      // corners lie outside it; the tip of a cut into the polygon lies inside what it cuts.
      {"petals meeting at a point, from that point", petals, {}, 14, true, true},
      {"petals meeting at a point, one corner later", starting_at(petals, 1), {}, 11, true, true},
      {"L with a spike back along an edge", {{0, 0, 0}, {3, 0, 0}, {3, 1, 0}, {3, 0.5, 0}, {3, 1, 0}, {1, 1, 0}, {1, 3, 0}, {0, 3, 0}}, {}, 6, true, true},
      // A four-point star whose bottom tip is folded up onto the notch between its top and left arms.
      {"star whose arm touches another's notch", {{1, 1, 0}, {0, 3, 0}, {-1, 1, 0}, {-3, 0, 0}, {-1, -1, 0}, {-1, 1, 0}, {1, -1, 0}, {4, 1, 0}}, {}, 5, true, true},
      {"rectangle with a cut into it", {{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {2, 2, 0}, {2, 1, 0}, {2, 2, 0}, {0, 2, 0}}, {}, 5, true},
      {"two squares sharing a corner", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}, {1, 1, 0}, {0, 1, 0}}, {}, 5, true, true},
      {"keyhole", {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 0}, {1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}, {1, 1, 0}}, {}, 8, true},
      // Its reflex corner (0, 0) lies on the diagonal from (0.4, 1.4) to (-1.7, -0.6) to within a
      // rounding of the corners shifted by the first: the turns must be those of the corners given.
      {"pentagon with a reflex corner near a diagonal", {{0.4, 1.4, 0}, {-1.7, -0.6, 0}, {1.2, -0.4, 0}, {0, 0, 0}, {0.85, 0.3, 0}}, {}, 3, true},
      // The meeting point's other visit lies at the place of an ear's apex: inside the ear.
      {"two petals whose edges leave their meeting point in line", starting_at(two_petals, 6), {}, 5, true, true},
      {"notch touching the opposite edge", {{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {3, 2, 0}, {2, 0, 0}, {1, 2, 0}, {0, 2, 0}}, {}, 5, true, true},
      {"dart whose reflex corner turns by less than a rounding", {{0, 0, 0}, {big + 1, big, 0}, {2 * big, 2 * big - 2, 0}, {0, 2 * big, 0}},
       {1, 2, 3, 1, 3, 0}, 2, true},
      // Polygons that are not flat are cut as Blender cuts them (its own triangles, got from its
      // mesh's loop triangles, alike in 3.4, 4.5 and 5.0). Blender's torus after Limited Dissolve 15
      // degrees: a pentagon 40 mm off its plane and a hexagon 67 mm off it.
      {"warped pentagon of a dissolved torus",
       {{-1.0535255670547485, -0.6082529425621033, -0.125}, {-0.8602001070976257, -0.8601996898651123, -0.125},
        {-0.8838837146759033, -0.8838832378387451, 0.0}, {-1.2074073553085327, -0.3235236406326294, 0.0},
        {-1.1750550270080566, -0.31485486030578613, -0.125}},
       {0, 1, 2, 2, 3, 4, 0, 2, 4}, 3, false},
      {"warped hexagon of a dissolved torus",
       {{-0.9238795042037964, 0.38268348574638367, 0.25}, {-0.7933533191680908, -0.6087614297866821, 0.25},
        {-0.6941841840744019, -0.5326662659645081, 0.21650634706020355}, {-0.7577723264694214, -0.43749985098838806, 0.21650634706020355},
        {-0.8675142526626587, -0.11421053111553192, 0.21650634706020355}, {-0.8083945512771606, 0.3348480463027954, 0.21650634706020355}},
       {1, 2, 3, 4, 5, 0, 1, 3, 4, 0, 1, 4}, 4, false},
      // Suzanne's n-gons after Decimate Planar: a heptagon whose first triangle in Blender's own cut is
      // thin in its plane and stands across it, and an octagon.
      {"warped heptagon of a decimated Suzanne",
       {{-0.29919999837875366, -0.4815882742404938, -0.15701377391815186}, {-0.27037757635116577, -0.4908742904663086, -0.16863377392292023},
        {-0.2479386329650879, -0.49911701679229736, -0.17994016408920288}, {-0.2579210102558136, -0.5027127265930176, -0.1722005158662796},
        {-0.27900639176368713, -0.497949481010437, -0.16203655302524567}, {-0.408958375453949, -0.44098961353302, -0.11812500655651093},
        {-0.3558078110218048, -0.4394363462924957, -0.1461690068244934}},
       {0, 1, 2, 2, 3, 4, 4, 5, 6, 0, 2, 4, 0, 4, 6}, 5, false, true},
      {"warped octagon of a decimated Suzanne",
       {{-0.27610528469085693, -0.4863234758377075, -0.45409145951271057}, {-0.25918835401535034, -0.4476702809333801, -0.435558944940567},
        {-0.2694973647594452, -0.4454497992992401, -0.5214299559593201}, {-0.3003811538219452, -0.4339803457260132, -0.762580156326294},
        {-0.3048733174800873, -0.43437767028808594, -0.8057845830917358}, {-0.320581316947937, -0.46264412999153137, -0.8272399306297302},
        {-0.318413645029068, -0.4640299677848816, -0.7882487177848816}, {-0.2962239980697632, -0.4794379472732544, -0.5984700918197632}},
       {7, 0, 1, 2, 3, 4, 7, 1, 2, 4, 5, 6, 6, 7, 2, 2, 4, 6}, 6, false},
      // Two warped polygons whose cut in Blender's order (3.4, 4.5 and 5.0 alike) comes out only on
      // Blender's own float arithmetic: the axes of the Newell normal summed in floats from the last
      // corner round (summed in doubles, or from corner 0, both are cut otherwise), the turns taken
      // on float places (in doubles, both), a turn that rounds to nothing being none and a corner on
      // an ear's edge standing in its way (the hexagon's corner 4 lies on its diagonal from corner 2
      // to 0: counted reflex, or let through, the ear at corner 1 is taken first).
      {"warped heptagon whose cut turns on float arithmetic",
       {{12.1989193f, -3.5184741f, 1.31638551f}, {7.24545431f, -2.91798973f, 1.28454483f}, {4.24450302f, -2.68343163f, 1.29879713f},
        {0.54113698f, -2.39397216f, 1.31638551f}, {0.543207467f, -7.53203773f, 1.56886268f}, {5.12717056f, -9.26983738f, 1.53199339f},
        {9.63221169f, -9.65356731f, 1.31638551f}},
       {6, 0, 1, 2, 3, 4, 6, 1, 2, 4, 5, 6, 2, 4, 6}, 5, false},
      {"warped hexagon with a corner on its own diagonal",
       {{0, 0, 0}, {0.4f, 0, 0}, {0.4f, 0.2f, 0}, {0.1f, 0.2f, 0.025f}, {0.2f, 0.1f, 0}, {0, 0.2f, 0}},
       {1, 2, 3, 4, 5, 0, 1, 3, 4, 0, 1, 4}, 4, false},
      {"bar with teeth standing up along both long edges", teeth, {}, teeth.size() - 2, false, true, 7 * 4 + 6 * 3},
      {"comb of 2,500 teeth", big_comb, {}, big_comb.size() - 2, false},
      {"curved wall of 3,000 corners", wall, {}, wall.size() - 2, false, true},
      {"warped gear cap of 4,000 corners", warped_gear, {}, 3998, false},
      // A side band of Blender's cylinder of 4,096 sides after Limited Dissolve 10 degrees (read from
      // Blender 4.5's file): 33 corners on each rim, each rim's run in a line in the band's plane only
      // up to the rounding of its places; cut into triangles of rim corners alone, it lies across its
      // rims.
      {"band of a dissolved cylinder",
       {
       {0.023007681593298912, -0.9997352957725525, 1.0}, {0.0138053884729743, -0.9999046921730042, 1.0}, {0.007669829297810793, -0.9999706149101257, 1.0},
       {0.0030679567717015743, -0.9999952912330627, 1.0}, {-0.007669829297810793, -0.9999706149101257, 1.0}, {-0.0138053884729743, -0.9999046921730042, 1.0},
       {-0.023007681593298912, -0.9997352957725525, 1.0}, {-0.029141509905457497, -0.9995753169059753, 1.0}, {-0.03834012150764465, -0.9992647767066956, 1.0},
       {-0.046003181487321854, -0.9989413022994995, 1.0}, {-0.05059975013136864, -0.9987190365791321, 1.0}, {-0.05059975013136864, -0.9987190365791321, -1.0},
       {-0.046003181487321854, -0.9989413022994995, -1.0}, {-0.03834012150764465, -0.9992647767066956, -1.0}, {-0.029141509905457497, -0.9995753169059753, -1.0},
       {-0.023007681593298912, -0.9997352957725525, -1.0}, {-0.0138053884729743, -0.9999046921730042, -1.0}, {-0.007669829297810793, -0.9999706149101257, -1.0},
       {0.0030679567717015743, -0.9999952912330627, -1.0}, {0.012271538376808167, -0.9999247193336487, -1.0}, {0.018406730145215988, -0.9998306035995483, -1.0},
       {0.029141509905457497, -0.9995753169059753, -1.0}, {0.03834012150764465, -0.9992647767066956, -1.0}, {0.046003181487321854, -0.9989413022994995, -1.0},
       {0.05213170871138573, -0.998640239238739, -1.0}, {0.058258265256881714, -0.9983015656471252, -1.0}, {0.0643826350569725, -0.9979252815246582, -1.0},
       {0.07203465700149536, -0.9974021315574646, -1.0}, {0.07815324515104294, -0.996941328048706, -1.0}, {0.08579731732606888, -0.9963126182556152, -1.0},
       {0.09038136154413223, -0.9959072470664978, -1.0}, {0.09649043530225754, -0.9953339099884033, -1.0}, {0.10412164032459259, -0.9945645928382874, -1.0},
       {0.11174671351909637, -0.993736743927002, -1.0}, {0.11936521530151367, -0.9928504228591919, -1.0}, {0.12393298000097275, -0.9922906160354614, -1.0},
       {0.13001921772956848, -0.9915114641189575, -1.0}, {0.1391393542289734, -0.9902728199958801, -1.0}, {0.14521293342113495, -0.9894004464149475, -1.0},
       {0.15128104388713837, -0.9884908199310303, -1.0}, {0.15582841634750366, -0.9877841472625732, -1.0}, {0.16339994966983795, -0.9865599274635315, -1.0},
       {0.17247308790683746, -0.9850142598152161, -1.0}, {0.1785137802362442, -0.9839374423027039, -1.0}, {0.1785137802362442, -0.9839374423027039, 1.0},
       {0.17247308790683746, -0.9850142598152161, 1.0}, {0.16339994966983795, -0.9865599274635315, 1.0}, {0.15582841634750366, -0.9877841472625732, 1.0},
       {0.15128104388713837, -0.9884908199310303, 1.0}, {0.14521293342113495, -0.9894004464149475, 1.0}, {0.1391393542289734, -0.9902728199958801, 1.0},
       {0.13001921772956848, -0.9915114641189575, 1.0}, {0.12393298000097275, -0.9922906160354614, 1.0}, {0.11936521530151367, -0.9928504228591919, 1.0},
       {0.11174671351909637, -0.993736743927002, 1.0}, {0.10412164032459259, -0.9945645928382874, 1.0}, {0.09496349841356277, -0.9954807758331299, 1.0},
       {0.08579731732606888, -0.9963126182556152, 1.0}, {0.07815324515104294, -0.996941328048706, 1.0}, {0.07203465700149536, -0.9974021315574646, 1.0},
       {0.0643826350569725, -0.9979252815246582, 1.0}, {0.058258265256881714, -0.9983015656471252, 1.0}, {0.05059975013136864, -0.9987190365791321, 1.0},
       {0.046003181487321854, -0.9989413022994995, 1.0}, {0.03834012150764465, -0.9992647767066956, 1.0}, {0.029141509905457497, -0.9995753169059753, 1.0}},
       {
       9, 10, 11, 9, 11, 12, 8, 9, 12, 8, 12, 13, 7, 8, 13, 7, 13, 14, 6, 7, 14, 6, 14, 15,
       5, 6, 15, 5, 15, 16, 4, 5, 16, 4, 16, 17, 3, 4, 17, 3, 17, 18, 2, 3, 18, 2, 18, 19,
       1, 2, 19, 1, 19, 20, 0, 1, 20, 0, 20, 21, 65, 0, 21, 65, 21, 22, 64, 65, 22, 64, 22, 23,
       63, 64, 23, 63, 23, 24, 62, 63, 24, 62, 24, 25, 61, 62, 25, 61, 25, 26, 60, 61, 26, 60, 26, 27,
       59, 60, 27, 59, 27, 28, 58, 59, 28, 58, 28, 29, 57, 58, 29, 57, 29, 30, 56, 57, 30, 56, 30, 31,
       55, 56, 31, 55, 31, 32, 54, 55, 32, 54, 32, 33, 53, 54, 33, 53, 33, 34, 52, 53, 34, 52, 34, 35,
       51, 52, 35, 51, 35, 36, 50, 51, 36, 50, 36, 37, 49, 50, 37, 49, 37, 38, 48, 49, 38, 48, 38, 39,
       47, 48, 39, 47, 39, 40, 46, 47, 40, 46, 40, 41, 43, 44, 45, 45, 46, 41, 42, 43, 45, 41, 42, 45},
       64, false},
      // Corners a few roundings apart and two far off, flat: the sweep's turns (its edge order, the
      // corner it locates, its funnels) taken in doubles cut it with a triangle seven times its area
      // facing away. (Its triangles' middles, a rounding across, are no test of where they lie.)
      {"thirteen corners of doubles, most a few roundings apart",
       {{-5, 0.50000000000000044, -0.50000000000000056}, {-5, 10, -10}, {-5, 8, -8}, {-5, 0.50000000000000033, -0.50000000000000044},
        {-5, 0.50000000000000056, -0.50000000000000033}, {-5, 0.50000000000000067, -0.50000000000000011},
        {-5, 0.50000000000000033, -0.50000000000000022}, {-5, 0.50000000000000044, -0.50000000000000011},
        {-5, 0.50000000000000033, -0.50000000000000011}, {-5, 0.50000000000000011, -0.50000000000000011},
        {-5, 0.50000000000000011, -0.50000000000000022}, {-5, 0.5, -0.50000000000000033}, {-5, 0.50000000000000011, -0.50000000000000044}},
       {}, 11, false, true},
      {"two corners", {{0, 0, 0}, {1, 0, 0}}, {}, 0, true},
      {"a corner twice", {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, {}, 0, true},
      {"three in a line", {{0, 0, 0}, {1, 1, 1}, {3, 3, 3}}, {}, 0, false},
      {"quad folded on a line", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 0, 0}}, {}, 0, true},
      {"six in a line", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {5, 0, 0}, {3, 0, 0}, {-1, 0, 0}}, {}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PolygonFill fill;
    std::vector<std::uint32_t> out{7};  // triangles are appended
    ASSERT_TRUE(fill_points(c.pts, out, fill));
    ASSERT_EQ(out.front(), 7u);
    out.erase(out.begin());
    ASSERT_EQ(out.size(), 3 * c.triangles);
    if (!c.exact.empty()) {
      EXPECT_EQ(out, c.exact);
    }
    const Vector n = newell(c.pts);
    double area = 0, space = 0;
    Vector facing;
    for (std::size_t k = 0; k < out.size(); k += 3) {
      const Vector &a = c.pts[out[k]], &b = c.pts[out[k + 1]], &d = c.pts[out[k + 2]];
      const Vector t = (b - a).cross(d - a);
      // A triangle that covers nothing (slivers) may turn either way by what float corners decide.
      EXPECT_GE(t.dot(n), c.slivers ? -1e-6 * t.length() * n.length() : 0) << "triangle " << k / 3 << " faces away";
      if (!c.slivers) {
        EXPECT_GT(t.dot(n), 0.1 * t.length() * n.length()) << "triangle " << k / 3 << " covers nothing or stands across";
      }
      area += std::abs(t.dot(n)) / n.length();
      space += t.length();
      facing = facing + t;
      if (c.flat && t.length() > 1e-12 * n.length()) {
        const Vector mid = (a + b + d) * (1.0 / 3);
        EXPECT_TRUE(inside(c.pts, mid)) << "triangle " << k / 3 << " lies outside";
      }
    }
    // Seen along the normal the triangles cover the outline once: their areas there add up to its.
    EXPECT_NEAR(area, n.length(), 1e-9 * (1 + n.length()));
    if (c.area > 0) {
      EXPECT_NEAR(space, 2 * c.area, 1e-9 * c.area);
    }
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(facing[i], n[i], 1e-9 * (1 + n.length()));
  }
}

// Cutting does no more than the work its file has left, but every polygon brings the work of its
// own cut: a comb of 500 teeth (cut by the sweep) is cut whole in a file with nothing left, while
// a zigzag along two lines a rounding apart, crossing itself everywhere, stops where ear clipping
// runs out and takes its triangles back.
TEST(PolygonFill, CuttingStopsWhenItsWorkRunsOutButASimpleOutlineBringsItsOwn) {
  std::vector<Vector> comb = {{0, 0, 0}, {1000, 0, 0}};
  for (int t = 500; t-- > 0;) {
    comb.emplace_back(2 * t + 2, 3, 0);
    comb.emplace_back(2 * t + 1, 3, 0);
    comb.emplace_back(2 * t + 1, 1, 0);
    comb.emplace_back(2 * t, 1, 0);
  }
  std::vector<Vector> zigzag;
  for (int k = 0; k < 20000; ++k) {
    const double x = 1 + k % 250;
    zigzag.emplace_back(x, k % 2 ? std::nextafter(x, 2 * x) : x, 0);
  }
  PolygonFill fill;
  std::vector<std::uint32_t> out{1, 2, 3};
  EXPECT_FALSE(fill_points(zigzag, out, fill));
  EXPECT_EQ(out, (std::vector<std::uint32_t>{1, 2, 3}));
  out.clear();
  fill.work_left = 0;
  ASSERT_TRUE(fill_points(comb, out, fill));
  EXPECT_EQ(out.size(), 3 * (comb.size() - 2));
  double area = 0;
  for (std::size_t k = 0; k < out.size(); k += 3)
    area += (comb[out[k + 1]] - comb[out[k]]).cross(comb[out[k + 2]] - comb[out[k]]).z;
  EXPECT_NEAR(area / 2, newell(comb).z / 2, 1e-6);
}

// A comb of 1,000 teeth (a bar 0.05 deep, teeth 0.1 high every 0.04) lying flat but for the corner
// at its origin, lifted 2 cm: Blender's order fans across its bar, each ear beside a long row of
// corners nearly in line with its edges, and takes some twice what the sweep would.
std::vector<Vector> lifted_comb() {
  const int teeth = 1000;
  std::vector<Vector> o{{0, 0, 0}, {0.04 * teeth, 0, 0}, {0.04 * teeth, 0.05, 0}};
  for (int t = teeth - 1; t >= 0; --t)
    for (const auto& [x, y] : {std::pair{0.04 * t + 0.03, 0.05}, {0.04 * t + 0.03, 0.15}, {0.04 * t + 0.01, 0.15}, {0.04 * t + 0.01, 0.05}})
      o.emplace_back(x, y, 0);
  o.emplace_back(0, 0.05, 0);
  for (Vector& p : o) {
    const double r = std::hypot(p.x, p.y) / 0.05;
    p = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(0.02 * std::exp(-r * r))};
  }
  return o;
}

// A warped polygon is cut in Blender's order while its walk fits in its share and what is left of
// its file's spare, and what it takes past its share is gone from the spare; past that it is still
// cut, as a flat one is, in the plane at right angles to its normal: every corner in a triangle,
// the triangles covering its outline there once, none facing away. A file that can spare one
// lifted comb's walk cuts the first as Blender does, the second so.
TEST(PolygonFill, AWarpedPolygonPastItsShareIsCutInItsOwnPlane) {
  const std::vector<Vector> comb = lifted_comb();
  std::vector<std::uint32_t> blenders, first, second;
  PolygonFill fresh;
  ASSERT_TRUE(fill_points(comb, blenders, fresh));
  PolygonFill file;
  file.spare = polygon_work(comb.size());
  ASSERT_TRUE(fill_points(comb, first, file));
  EXPECT_EQ(first, blenders);
  EXPECT_LT(file.spare, polygon_work(comb.size()));
  ASSERT_TRUE(fill_points(comb, second, file));
  EXPECT_NE(second, blenders);
  const Vector n = newell(comb);
  for (const auto* out : {&first, &second}) {
    ASSERT_EQ(out->size(), 3 * (comb.size() - 2));
    std::vector<int> used(comb.size(), 0);
    for (std::uint32_t c : *out) used[c] = 1;
    EXPECT_EQ(std::count(used.begin(), used.end(), 1), static_cast<std::ptrdiff_t>(comb.size()));
    double area = 0;
    for (std::size_t k = 0; k < out->size(); k += 3) {
      const Vector t = (comb[(*out)[k + 1]] - comb[(*out)[k]]).cross(comb[(*out)[k + 2]] - comb[(*out)[k]]);
      EXPECT_GE(t.dot(n), -1e-9 * n.length() * t.length()) << "triangle " << k / 3 << " faces away";
      area += std::abs(t.dot(n)) / n.length();
    }
    EXPECT_NEAR(area, n.length(), 1e-9 * n.length());
  }
}

// Star-shaped polygons (each simple) with about a quarter of their corners given twice, as unmerged
// vertices leave them, starting anywhere: each is cut inside its outline, its triangles adding up to
// its area and each facing as it faces.
TEST(PolygonFill, PolygonsWithCornersGivenTwiceAreCutInsideTheirOutline) {
  std::mt19937 rng(20);
  std::uniform_real_distribution<double> turn(0, 2 * 3.14159265358979323846), radius(0.2, 1);
  int wrong = 0;
  for (int polygon = 0; polygon < 2000; ++polygon) {
    std::vector<double> angles(5 + rng() % 16);
    for (double& a : angles) a = turn(rng);
    std::sort(angles.begin(), angles.end());
    double widest = angles.front() + 2 * 3.14159265358979323846 - angles.back();
    for (std::size_t k = 1; k < angles.size(); ++k) widest = std::max(widest, angles[k] - angles[k - 1]);
    if (widest >= 3) continue;  // the origin must see every edge from inside
    std::vector<Vector> pts;
    for (double a : angles) {
      const double r = radius(rng);
      pts.emplace_back(r * std::cos(a), r * std::sin(a), 0);
      if (rng() % 4 == 0) pts.push_back(pts.back());
    }
    std::rotate(pts.begin(), pts.begin() + rng() % pts.size(), pts.end());
    PolygonFill fill;
    std::vector<std::uint32_t> out;
    ASSERT_TRUE(fill_points(pts, out, fill));
    wrong += !cut_inside_outline(pts, out);
  }
  EXPECT_EQ(wrong, 0);
}

// Polygons that touch themselves, as unmerged vertices leave them: two to five lobes meeting at the
// origin (each star-shaped from there, in a sector of its own, with a corner of its own there),
// some corners given twice, and some with a spike back along the edge before them or a cut toward
// the origin, started anywhere: each is cut inside its outline, its triangles adding up to its area
// and none facing away.
TEST(PolygonFill, PolygonsThatTouchThemselvesAreCutInsideTheirOutline) {
  constexpr double pi = 3.14159265358979323846;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(0, 1);
  int wrong = 0;
  for (int polygon = 0; polygon < 2000; ++polygon) {
    std::vector<double> cuts(2 + rng() % 4);
    for (double& a : cuts) a = 2 * pi * unit(rng);
    std::sort(cuts.begin(), cuts.end());
    std::vector<Vector> pts;
    for (std::size_t l = 0; l < cuts.size(); ++l) {
      const double from = cuts[l], to = l + 1 < cuts.size() ? cuts[l + 1] : cuts[0] + 2 * pi, gap = 0.05 * (to - from);
      std::vector<double> angles(2 + rng() % 5);
      for (double& a : angles) a = from + gap + std::min(to - from - 2 * gap, 0.95 * pi) * unit(rng);
      std::sort(angles.begin(), angles.end());
      pts.emplace_back(0, 0, 0);
      for (double a : angles) {
        const double r = 0.2 + unit(rng);
        const Vector p{r * std::cos(a), r * std::sin(a), 0}, before = pts.back();
        switch (rng() % 8) {
          case 0: pts.push_back(p), pts.push_back(p); break;
          case 1: pts.push_back(p), pts.push_back(p + (before - p) * 0.5), pts.push_back(p); break;  // a spike
          case 2: pts.push_back(p), pts.push_back(p * 0.5), pts.push_back(p); break;                  // a cut
          default: pts.push_back(p);
        }
      }
    }
    pts = starting_at(pts, rng() % pts.size());
    PolygonFill fill;
    std::vector<std::uint32_t> out;
    ASSERT_TRUE(fill_points(pts, out, fill));
    wrong += !cut_inside_outline(pts, out, 1e-12);
  }
  EXPECT_EQ(wrong, 0);
}
