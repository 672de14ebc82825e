#include "headless/polygon_fill.hpp"

#include <cmath>
#include <cstddef>

namespace unreal {
namespace {

constexpr std::uint32_t NONE = ~std::uint32_t{0};

void fan(std::size_t n, std::vector<std::uint32_t>& out) {
  for (std::uint32_t c = 1; c + 1 < n; ++c) out.insert(out.end(), {0, c, c + 1});
}

// Twice the signed area of the triangle a, b, c in the plane: positive when it turns left.
double turn(const PolygonFill& f, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  return (f.u[b] - f.u[a]) * (f.v[c] - f.v[a]) - (f.v[b] - f.v[a]) * (f.u[c] - f.u[a]);
}

// Whether corners a and b lie at one place.
bool same_place(const PolygonFill& f, std::uint32_t a, std::uint32_t b) { return f.u[a] == f.u[b] && f.v[a] == f.v[b]; }

// Whether a and c lie on one side of b, the three in a line: the outline turns back at b, the tip
// of a spike out of the polygon or of a cut into it.
bool turns_back(const PolygonFill& f, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  return (f.u[a] - f.u[b]) * (f.u[c] - f.u[b]) + (f.v[a] - f.v[b]) * (f.v[c] - f.v[b]) > 0;
}

// Ear clipping of the n corners laid out in `f.u`, `f.v` (turning left as the polygon runs). Only
// reflex corners can lie inside an ear, so only they are tested, the tips of spikes and cuts among
// them (where the outline turns back: a cut's tip lies inside what it cuts). A polygon that touches
// itself comes back to a place it has been: a corner at the place of an ear's first or last corner
// is such another visit, and lies outside the ear. A turn round the outline that finds no ear clips
// the first tip it saw (a triangle that covers nothing, as what is left of a polygon that touches
// itself often is), else the first convex corner (a polygon that crosses itself), else any.
bool clip_ears(std::size_t n, std::vector<std::uint32_t>& out, PolygonFill& f) {
  f.prev.resize(n);
  f.next.resize(n);
  f.is_reflex.assign(n, 0);
  f.reflex.clear();
  for (std::uint32_t i = 0; i < n; ++i) {
    f.prev[i] = i == 0 ? static_cast<std::uint32_t>(n - 1) : i - 1;
    f.next[i] = i + 1 == n ? 0 : i + 1;
  }
  std::size_t live = 0;
  auto look = [&](std::uint32_t i) {
    const double t = turn(f, f.prev[i], i, f.next[i]);
    const bool r = t < 0 || (t == 0 && turns_back(f, f.prev[i], i, f.next[i]));
    if (r && !f.is_reflex[i]) f.reflex.push_back(i), ++live;
    if (!r && f.is_reflex[i]) --live;
    f.is_reflex[i] = r;
  };
  for (std::uint32_t i = 0; i < n; ++i) look(i);
  std::size_t left = n, since = 0;
  std::uint32_t i = 0, fallback = NONE, tip = NONE;
  while (left > 3) {
    if (f.work_left == 0) return false;
    --f.work_left;
    const std::uint32_t p = f.prev[i], q = f.next[i];
    bool ear = false;
    if (f.is_reflex[i]) {
      if (tip == NONE && turn(f, p, i, q) == 0) tip = i;
    } else if (turn(f, p, i, q) > 0) {
      if (fallback == NONE) fallback = i;
      ear = true;
      for (std::uint32_t r : f.reflex) {
        if (!f.is_reflex[r] || r == p || r == q) continue;
        if (f.work_left == 0) return false;
        --f.work_left;
        if (turn(f, p, i, r) >= 0 && turn(f, i, q, r) >= 0 && turn(f, q, p, r) >= 0 && !same_place(f, r, p) &&
            !same_place(f, r, q)) {
          ear = false;
          break;
        }
      }
    }
    if (!ear && since < left) {
      i = q;
      ++since;
      continue;
    }
    if (!ear) i = tip != NONE ? tip : fallback != NONE ? fallback : i;
    const std::uint32_t a = f.prev[i];
    std::uint32_t b = f.next[i];
    out.insert(out.end(), {a, i, b});
    if (f.is_reflex[i]) f.is_reflex[i] = 0, --live;
    --left;
    // A tip clipped off between two visits of one place leaves two corners there side by side: one
    // is left out, as before the clipping.
    if (same_place(f, a, b)) {
      if (f.is_reflex[b]) f.is_reflex[b] = 0, --live;
      b = f.next[b];
      --left;
    }
    f.next[a] = b;
    f.prev[b] = a;
    look(a);
    look(b);
    // Corners that stopped being reflex stay listed until they outnumber the reflex ones.
    if (f.reflex.size() > 2 * live + 8) {
      std::size_t k = 0;
      for (std::uint32_t r : f.reflex)
        if (f.is_reflex[r]) f.reflex[k++] = r;
      f.reflex.resize(k);
    }
    i = b;
    since = 0;
    fallback = tip = NONE;
  }
  if (left == 3) out.insert(out.end(), {f.prev[i], i, f.next[i]});
  return true;
}

}  // namespace

bool fill_polygon(std::span<const double> xyz, std::span<const std::int32_t> corners, std::vector<std::uint32_t>& out,
                  PolygonFill& fill) {
  const std::size_t n = corners.size();
  if (n < 3) return true;
  const auto point = [&](std::size_t k) {
    const std::int32_t i = corners[k];
    const double* q = xyz.data() + 3 * static_cast<std::size_t>(i < 0 ? ~i : i);
    return Vector{q[0], q[1], q[2]};
  };
  const Vector o = point(0);
  if (n == 3) {
    if (!((point(1) - o).cross(point(2) - o) == Vector{})) out.insert(out.end(), {0, 1, 2});
    return true;
  }
  if (n == 4) {
    // Fanned from corner 0 unless the reflex corner is 1 or 3: then the diagonal from corner 1.
    const Vector a = point(1) - o, b = point(2) - o, c = point(3) - o;
    const Vector first = a.cross(b), second = b.cross(c), normal = first + second;
    if (normal == Vector{}) return true;
    if (first.dot(normal) >= 0 && second.dot(normal) >= 0) out.insert(out.end(), {0, 1, 2, 0, 2, 3});
    else out.insert(out.end(), {1, 2, 3, 1, 3, 0});
    return true;
  }
  // The Newell normal is the sum of the fan's crosses; the fan lies inside the polygon when none of
  // its triangles turns against it (nor folds back through corner 0).
  Vector normal, a = point(1) - o;
  for (std::size_t k = 2; k < n; ++k) {
    const Vector b = point(k) - o;
    normal = normal + a.cross(b);
    a = b;
  }
  if (normal == Vector{}) return true;
  bool fan_inside = true;
  a = point(1) - o;
  for (std::size_t k = 2; k < n && fan_inside; ++k) {
    const Vector b = point(k) - o;
    const double d = a.cross(b).dot(normal);
    fan_inside = d > 0 || (d == 0 && a.dot(b) >= 0);
    a = b;
  }
  if (fan_inside) {
    fan(n, out);
    return true;
  }
  // The plane of the polygon as two of the axes, the one the normal leans along most left out,
  // turned so that the outline runs left round.
  const double ax = std::abs(normal.x), ay = std::abs(normal.y), az = std::abs(normal.z);
  const int drop = ax >= ay && ax >= az ? 0 : ay >= az ? 1 : 2;
  const int iu = (drop + 1) % 3, iv = (drop + 2) % 3;
  const double flip = normal[drop] < 0 ? -1 : 1;
  // A corner at the place of the one before it (unmerged vertices, as Blender writes them) is left
  // out: two corners at one place both turn by zero, so a reflex corner given twice would never be
  // tested against the ears round it.
  fill.u.clear();
  fill.v.clear();
  fill.kept.clear();
  for (std::size_t k = 0; k < n; ++k) {
    const Vector d = point(k) - o;
    const double u = d[iu], v = flip * d[iv];
    if (!fill.kept.empty() && u == fill.u.back() && v == fill.v.back()) continue;
    fill.u.push_back(u);
    fill.v.push_back(v);
    fill.kept.push_back(static_cast<std::uint32_t>(k));
  }
  while (fill.kept.size() > 1 && fill.u.back() == fill.u[0] && fill.v.back() == fill.v[0]) {
    fill.u.pop_back();
    fill.v.pop_back();
    fill.kept.pop_back();
  }
  if (fill.kept.size() < 3) return true;
  const std::size_t before = out.size();
  if (!clip_ears(fill.kept.size(), out, fill)) {
    out.resize(before);
    return false;
  }
  for (std::size_t k = before; k < out.size(); ++k) out[k] = fill.kept[out[k]];
  return true;
}

}  // namespace unreal
