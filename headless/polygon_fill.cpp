#include "headless/polygon_fill.hpp"

#include "headless/polygon_plane.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <utility>

namespace unreal {
namespace {

constexpr std::uint32_t NONE = ~std::uint32_t{0};

void fan(std::size_t n, std::vector<std::uint32_t>& out) {
  for (std::uint32_t c = 1; c + 1 < n; ++c) out.insert(out.end(), {0, c, c + 1});
}

// Reflex corners are found through their places' z-order: each place's cell of a 65536 x 65536
// grid over the reflex corners' bounds, the bits of its two halves interleaved into a key. Every
// place inside an ear's bounds has a key between those of the bounds' corners; a corner listed there
// but outside the bounds is passed by searching for the next key inside them (Tropf and Herzog's
// BIGMIN), so a long thin ear (a gear's tooth) costs what lies near it.
struct ZOrder {
  double u0 = 0, v0 = 0, su = 0, sv = 0;
  static std::uint32_t spread(std::uint32_t x) {
    x = (x | x << 8) & 0x00ff00ffu;
    x = (x | x << 4) & 0x0f0f0f0fu;
    x = (x | x << 2) & 0x33333333u;
    return (x | x << 1) & 0x55555555u;
  }
  static std::uint32_t gather(std::uint32_t x) {  // spread undone: every other bit from bit 0
    x &= 0x55555555u;
    x = (x | x >> 1) & 0x33333333u;
    x = (x | x >> 2) & 0x0f0f0f0fu;
    x = (x | x >> 4) & 0x00ff00ffu;
    return (x | x >> 8) & 0x0000ffffu;
  }
  static std::uint32_t cell(double d, double lo, double s) {
    const double c = (d - lo) * s;  // rounding keeps the order of places
    return !(c > 0) ? 0 : c >= 65535 ? 65535 : static_cast<std::uint32_t>(c);
  }
  std::uint32_t cu(Place p) const { return cell(p.u, u0, su); }
  std::uint32_t cv(Place p) const { return cell(p.v, v0, sv); }
  std::uint32_t key(Place p) const { return spread(cu(p)) | spread(cv(p)) << 1; }
  // The least key past `z` whose cell lies inside the cells with keys `lo` and `hi` at its corners
  // (BIGMIN). A key past z parts from it at a bit z lacks, keeps z's bits above that one and may
  // take any below: the lowest such bit where some of those cells lie inside gives the least key,
  // the least u and v inside.
  static std::uint32_t next_inside(std::uint32_t z, std::uint32_t lo, std::uint32_t hi) {
    const std::uint32_t lo_u = gather(lo), lo_v = gather(lo >> 1), hi_u = gather(hi), hi_v = gather(hi >> 1);
    const std::uint32_t zu = gather(z), zv = gather(z >> 1);
    for (std::uint32_t zeros = ~z; zeros != 0; zeros &= zeros - 1) {
      const int bit = std::countr_zero(zeros);
      // The cells there: u from `u` to `u | free_u` (the bits of `free_u` free), v likewise.
      const std::uint32_t below = (std::uint32_t{1} << bit / 2) - 1, to = below << 1 | 1;
      const bool on_u = bit % 2 == 0;
      const std::uint32_t u = on_u ? (zu & ~to) | (below + 1) : zu & ~to, free_u = on_u ? below : to;
      const std::uint32_t v = on_u ? zv & ~below : (zv & ~to) | (below + 1), free_v = below;
      if (u <= hi_u && (u | free_u) >= lo_u && v <= hi_v && (v | free_v) >= lo_v)
        return spread(std::max(lo_u, u)) | spread(std::max(lo_v, v)) << 1;
    }
    return hi;
  }
};

// Whether the points a, b, c lie in a line in space: each two of their coordinates do.
bool in_line(const double* a, const double* b, const double* c) {
  for (int k = 0; k < 3; ++k) {
    const int u = (k + 1) % 3, v = (k + 2) % 3;
    if (turn(a[u], a[v], b[u], b[v], c[u], c[v]) != 0) return false;
  }
  return true;
}

struct Clipper {
  const Plane& plane;
  PolygonFill& f;
  ZOrder z;
  std::size_t live = 0;  // corners reflex now

  bool spend(std::uint64_t steps) {
    if (f.work_left < steps) return false;
    f.work_left -= steps;
    return true;
  }
  int turn_of(std::uint32_t p, std::uint32_t i, std::uint32_t q) const { return turn(plane.at(p), plane.at(i), plane.at(q)); }
  static bool reflex(Place a, Place b, Place c) {
    const int t = turn(a, b, c);
    return t < 0 || (t == 0 && turns_back(a, b, c));
  }
  // Looks at corner i again after its neighbours changed: one that turned reflex is listed apart
  // until the listing is made again.
  void look(std::uint32_t p, std::uint32_t i, std::uint32_t q) {
    const bool r = reflex(plane.at(p), plane.at(i), plane.at(q));
    if (r && !f.is_reflex[i]) f.extra.push_back(i), ++live;
    if (!r && f.is_reflex[i]) --live;
    f.is_reflex[i] = r;
  }
  // Lists the reflex corners in z-order (many by a radix sort through `f.scratch`), `f.reflex`
  // holding them in any order, their keys beside them; costs a step for each.
  bool list_reflex() {
    if (!spend(f.reflex.size())) return false;
    f.extra.clear();
    f.keys.clear();
    if (f.reflex.empty()) return true;
    Place lo = plane.at(f.reflex[0]), hi = lo;
    for (std::uint32_t r : f.reflex) {
      const Place p = plane.at(r);
      lo = {std::min(lo.u, p.u), std::min(lo.v, p.v)};
      hi = {std::max(hi.u, p.u), std::max(hi.v, p.v)};
    }
    z = {lo.u, lo.v, hi.u > lo.u ? 65535 / (hi.u - lo.u) : 0, hi.v > lo.v ? 65535 / (hi.v - lo.v) : 0};
    if (!std::isfinite(z.su)) z.su = 0;
    if (!std::isfinite(z.sv)) z.sv = 0;
    const auto key = [&](std::uint32_t r) { return z.key(plane.at(r)); };
    const auto before = [](Place x, Place y) { return x.u < y.u || (x.u == y.u && x.v < y.v); };
    const auto by_place = [&](std::uint32_t a, std::uint32_t b) { return before(plane.at(a), plane.at(b)); };
    // The searches read keys, not places: a key is read beside the next where a place is read at
    // random through two indices. Whether the list is in order of keys, and of places within one,
    // is seen on the way.
    const auto keep_keys = [&] {
      f.keys.resize(f.reflex.size());
      bool ordered = true;
      Place was{};
      for (std::size_t k = 0; k < f.reflex.size(); ++k) {
        const Place x = plane.at(f.reflex[k]);
        f.keys[k] = z.key(x);
        if (k > 0 && (f.keys[k] < f.keys[k - 1] || (f.keys[k] == f.keys[k - 1] && before(x, was)))) ordered = false;
        was = x;
      }
      return ordered;
    };
    if (f.reflex.size() <= 4096) {
      std::sort(f.reflex.begin(), f.reflex.end(), [&](std::uint32_t a, std::uint32_t b) {
        const std::uint32_t x = key(a), y = key(b);
        return x < y || (x == y && by_place(a, b));
      });
      keep_keys();
      return true;
    }
    // A list in order already (its corners all at one place, say) is left as it is; else two passes
    // put it back in f.reflex in order.
    if (keep_keys()) return true;
    if (!std::is_sorted(f.keys.begin(), f.keys.end())) {
      f.scratch.resize(f.reflex.size());
      std::span<std::uint32_t> from(f.reflex), to(f.scratch);
      for (int shift : {0, 16}) {
        f.counts.assign(65537, 0);
        for (std::uint32_t r : from) ++f.counts[(key(r) >> shift & 0xffff) + 1];
        for (std::size_t k = 1; k < f.counts.size(); ++k) f.counts[k] += f.counts[k - 1];
        for (std::uint32_t r : from) to[f.counts[key(r) >> shift & 0xffff]++] = r;
        std::swap(from, to);
      }
      keep_keys();
    }
    // Corners of one key are put in order of their places, so that those at one place lie side by
    // side.
    for (std::size_t at = 0; at < f.keys.size();) {
      const std::size_t end = std::upper_bound(f.keys.begin() + static_cast<std::ptrdiff_t>(at), f.keys.end(), f.keys[at]) - f.keys.begin();
      const auto first = f.reflex.begin() + static_cast<std::ptrdiff_t>(at), last = f.reflex.begin() + static_cast<std::ptrdiff_t>(end);
      if (end - at > 1 && !std::is_sorted(first, last, by_place)) {
        if (!spend(static_cast<std::uint64_t>(end - at) * std::bit_width(end - at))) return false;
        std::sort(first, last, by_place);
      }
      at = end;
    }
    return true;
  }
  // Lists again the corners reflex now (each once), when those listed apart or no longer reflex
  // grow many.
  bool relist() {
    const std::size_t listed = f.reflex.size() + f.extra.size();
    if (f.extra.size() <= 32 + f.reflex.size() / 4 && listed <= 2 * live + 64) return true;
    if (!spend(listed)) return false;
    std::size_t k = 0;
    for (std::uint32_t r : f.reflex)
      if (f.is_reflex[r]) f.reflex[k++] = r, f.is_reflex[r] = false;
    f.reflex.resize(k);
    for (std::uint32_t r : f.extra)
      if (f.is_reflex[r]) f.reflex.push_back(r), f.is_reflex[r] = false;
    for (std::uint32_t r : f.reflex) f.is_reflex[r] = true;
    return list_reflex();
  }
  // Whether the place x lies inside the ear a, b, c (turning left), its edges included. A polygon
  // that touches itself comes back to a place it has been: another visit of the ear's first or last
  // corner lies outside it, another visit of its apex inside.
  static bool in_ear(Place x, Place a, Place b, Place c) {
    if (x == a || x == c) return false;
    return x == b || (turn(a, b, x) >= 0 && turn(b, c, x) >= 0 && turn(c, a, x) >= 0);
  }
  // Whether no reflex corner lies inside the ear at i: 1 yes, 0 no, -1 the work ran out. Costs a
  // step for each search and each corner looked at.
  int empty_ear(std::uint32_t p, std::uint32_t i, std::uint32_t q) {
    if (live == 0) return 1;
    const Place a = plane.at(p), b = plane.at(i), c = plane.at(q);
    const Place lo{std::min({a.u, b.u, c.u}), std::min({a.v, b.v, c.v})}, hi{std::max({a.u, b.u, c.u}), std::max({a.v, b.v, c.v})};
    const std::uint32_t u0 = z.cu(lo), u1 = z.cu(hi), v0 = z.cv(lo), v1 = z.cv(hi), zlo = z.key(lo), zhi = z.key(hi);
    // The first position from `at` on whose key is `key` or more: found by steps doubling from `at`
    // (the next one inside is most often near), then halving.
    const std::uint32_t* keys = f.keys.data();
    const std::size_t listed = f.keys.size();
    const auto from = [&](std::size_t at, std::uint32_t key) {
      std::size_t step = 1;
      while (step < listed - at && keys[at + step - 1] < key) at += step, step *= 2;
      return static_cast<std::size_t>(std::lower_bound(keys + at, keys + at + std::min(step, listed - at), key) - keys);
    };
    // Past the corners listed from `at` on at its place (side by side), which the ear leaves out.
    const auto past = [&](std::size_t at, Place x) {
      const auto there = [&](std::uint32_t r) { return plane.at(r) == x; };
      const auto start = f.reflex.begin() + static_cast<std::ptrdiff_t>(at);
      const std::ptrdiff_t end = f.reflex.end() - start;
      std::ptrdiff_t lo = 1, hi = 1;
      while (hi < end && there(start[hi])) lo = hi + 1, hi *= 2;
      return static_cast<std::size_t>(std::partition_point(start + lo, start + std::min(hi, end), there) - f.reflex.begin());
    };
    if (!spend(1)) return -1;
    for (auto at = static_cast<std::size_t>(std::lower_bound(keys, keys + listed, zlo) - keys); at < listed;) {
      if (!spend(1)) return -1;
      const std::uint32_t key = keys[at], xu = ZOrder::gather(key), xv = ZOrder::gather(key >> 1);
      if (key > zhi) break;
      if (xu < u0 || xu > u1 || xv < v0 || xv > v1) {
        const std::uint32_t next = ZOrder::next_inside(key, zlo, zhi);
        if (next <= key) break;
        at = from(at, next);
        continue;
      }
      const std::uint32_t r = f.reflex[at];
      const Place x = plane.at(r);
      if (x.u < lo.u || x.u > hi.u || x.v < lo.v || x.v > hi.v || !in_ear(x, a, b, c)) {
        // Every corner at a place outside costs a step, as testing each would, though all are
        // passed at once (a hostile polygon may come back to one place millions of times).
        const std::size_t next = past(at, x);
        if (!spend(next - at - 1)) return -1;
        at = next;
        continue;
      }
      if (r != p && r != q && f.is_reflex[r]) return 0;
      ++at;
    }
    for (std::uint32_t r : f.extra) {
      if (!spend(1)) return -1;
      if (r != p && r != q && f.is_reflex[r] && in_ear(plane.at(r), a, b, c)) return 0;
    }
    return 1;
  }

  // Ear clipping of the n corners of the outline (turning left as the polygon runs). Only reflex
  // corners can lie inside an ear, so only they are tested, the tips of spikes and cuts among them
  // (where the outline turns back: a cut's tip lies inside what it cuts). Ears are taken at corners
  // that turn strictly. A turn round the outline that finds no ear clips the first tip it saw (a
  // triangle that covers nothing, as what is left of a polygon that touches itself often is), else
  // the first convex corner (a polygon that crosses itself), else any.
  bool clip(std::size_t n, std::vector<std::uint32_t>& out) {
    // Every corner is looked at before the first ear: a polygon too large for the work left is
    // refused before its outline's links are made.
    if (!spend(n)) return false;
    const auto last = static_cast<std::uint32_t>(n - 1);
    // A corner keeps its two neighbours xor'd (4 bytes where two links took 8): the walk knows the
    // one it came from, and every corner it jumps back to is kept with its.
    f.is_reflex.assign(n, false);
    f.links.resize(n);
    Place before = plane.at(last), here = plane.at(0);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t q = i == last ? 0 : i + 1;
      const Place after = plane.at(q);
      const bool r = reflex(before, here, after);
      f.is_reflex[i] = r;
      f.links[i] = (i == 0 ? last : i - 1) ^ q;
      live += r;
      before = here, here = after;
    }
    f.reflex.clear();
    f.reflex.reserve(live);
    for (std::uint32_t i = 0; i < n; ++i)
      if (f.is_reflex[i]) f.reflex.push_back(i);
    if (!list_reflex()) return false;
    std::size_t left = n, since = 0;
    std::uint32_t p = last, i = 0, fallback = NONE, fallback_p = NONE, tip = NONE, tip_p = NONE;
    while (left > 3) {
      if (!spend(1)) return false;
      const std::uint32_t q = f.links[i] ^ p;
      bool ear = false;
      if (f.is_reflex[i]) {
        if (tip == NONE && turn_of(p, i, q) == 0) tip = i, tip_p = p;
      } else if (turn_of(p, i, q) > 0) {
        if (fallback == NONE) fallback = i, fallback_p = p;
        const int e = empty_ear(p, i, q);
        if (e < 0) return false;
        ear = e == 1;
      }
      if (!ear && since < left) {
        p = i;
        i = q;
        ++since;
        continue;
      }
      if (!ear && tip != NONE) i = tip, p = tip_p;
      else if (!ear && fallback != NONE) i = fallback, p = fallback_p;
      const std::uint32_t a = p;
      std::uint32_t b = f.links[i] ^ a, gone = i;  // gone: the corner before b that leaves
      out.insert(out.end(), {a, i, b});
      if (f.is_reflex[i]) f.is_reflex[i] = false, --live;
      --left;
      // A tip clipped off between two visits of one place leaves two corners there side by side:
      // one is left out, as before the clipping.
      if (plane.at(a) == plane.at(b)) {
        if (f.is_reflex[b]) f.is_reflex[b] = false, --live;
        const std::uint32_t after = f.links[b] ^ i;
        // Apart in space (a polygon that is not flat, folded over itself in its plane), the two
        // stand on an edge of their own, covered by a triangle that lies in a line in the plane.
        if (!plane.same_point(a, b)) out.insert(out.end(), {a, b, after});
        gone = std::exchange(b, after);
        --left;
      }
      f.links[a] ^= i ^ b;
      f.links[b] ^= gone ^ a;
      const std::uint32_t before_a = f.links[a] ^ b, after_b = f.links[b] ^ a;
      look(before_a, a, b);
      look(a, b, after_b);
      if (!relist()) return false;
      // The walk goes on past b, so that ears are taken round the outline in turn rather than
      // fanned from a (whose ever longer triangles would reach every reflex corner); but where the
      // clip left a in a line with its neighbours, at b, whose ear takes a out of that line (else
      // the last triangle may cover nothing).
      if (turn_of(before_a, a, b) == 0) p = a, i = b;
      else p = b, i = after_b;
      since = 0;
      fallback = tip = NONE;
    }
    if (left == 3) out.insert(out.end(), {p, i, f.links[i] ^ p});
    return true;
  }
};

// Whether b and c, in a line with o, lie on opposite sides of it.
bool opposite(const double* o, const double* b, const double* c) {
  for (int k = 0; k < 3; ++k)
    if ((b[k] > o[k] && c[k] < o[k]) || (b[k] < o[k] && c[k] > o[k])) return true;
  return false;
}

double distance2(const double* a, const double* b) {
  const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return x * x + y * y + z * z;
}

// Whether two outline corners name one point: the outline touches itself, and is not simple.
// Costs a step for each corner looked at.
bool names_a_point_twice(const Plane& plane, std::size_t count, std::size_t points, PolygonFill& fill) {
  if (fill.named.size() < points / 64 + 1) fill.named.resize(points / 64 + 1);
  const auto point_of = [&](std::uint32_t j) {
    const std::int32_t i = plane.corners[plane.corner(j)];
    return static_cast<std::size_t>(i < 0 ? ~i : i);
  };
  std::size_t k = 0;
  for (; k < count; ++k) {
    const std::size_t i = point_of(static_cast<std::uint32_t>(k));
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    if (fill.named[i / 64] & bit) break;
    fill.named[i / 64] |= bit;
  }
  for (std::size_t j = 0; j < k; ++j) fill.named[point_of(static_cast<std::uint32_t>(j)) / 64] = 0;
  fill.work_left -= std::min<std::uint64_t>(fill.work_left, k);
  return k < count;
}

// Runs `clip` (a way of clipping ears) with at most `most` of the work left.
template <class Clip>
bool within_work(PolygonFill& fill, std::uint64_t most, Clip clip) {
  const std::uint64_t left = fill.work_left, given = std::min(left, most);
  fill.work_left = given;
  const bool done = clip();
  fill.work_left = left - (given - fill.work_left);
  return done;
}

// Whether a flat outline is shaped as a gear or a star is: seen whole from the middle of its
// corners, a quarter or more of them reflex by more than some 6 degrees. Ears are clipped round such
// an outline in a dozen steps a corner where the sweep takes four times as many (each tooth an event
// that splits or joins its pieces); a circle whose reflex corners are only roundings is swept.
bool gear_like(const Plane& plane, std::size_t count) {
  double mu = 0, mv = 0;
  for (std::uint32_t j = 0; j < count; ++j) {
    const Place p = plane.at(j);
    mu += p.u, mv += p.v;
  }
  const Place middle{mu / static_cast<double>(count), mv / static_cast<double>(count)};
  std::size_t deep = 0;
  Place before = plane.at(static_cast<std::uint32_t>(count - 1)), here = plane.at(0);
  for (std::uint32_t j = 0; j < count; ++j) {
    const Place after = plane.at(j + 1 == count ? 0 : j + 1);
    const double au = here.u - before.u, av = here.v - before.v, bu = after.u - here.u, bv = after.v - here.v;
    if ((here.u - middle.u) * bv - (here.v - middle.v) * bu <= 0) return false;
    const double cross = au * bv - av * bu;
    deep += cross < 0 && (cross < -0.1 * std::hypot(au, av) * std::hypot(bu, bv) || au * bu + av * bv < 0);
    before = here, here = after;
  }
  return 4 * deep >= count;
}

// Cuts the outline of `count` corners (no two neighbours at one place). One that is not flat as
// Blender cuts it, where its ear order finishes within the polygon's share of it and what is left
// of the file's spare (what it takes past its share is gone from the spare, and all of a walk that
// does not finish; a file whose spare is spent cuts its warped polygons as flat ones); past that,
// and any flat one, by the sweep where it is simple, else (folded over itself in its plane, touching or
// crossing itself) by ear clipping; an outline that names a point twice goes to ear clipping at
// once, so that a hostile polygon cycling through a few points is refused before the sweep sorts
// it. A flat gear (of at most a million corners) is first ear-clipped within 16 steps a corner,
// and swept only where that runs out. Ear clipping takes at most EAR_CLIP_WORK of the work left.
bool cut_outline(const Plane& plane, std::size_t count, std::size_t points, std::vector<std::uint32_t>& out, PolygonFill& fill) {
  const auto clip = [&] { return Clipper{plane, fill, {}, 0}.clip(count, out); };
  const std::size_t from = out.size();
  if (!plane.flat && fill.spare > 0) {
    const std::uint64_t share = polygon_work(count), given = std::min(share + fill.spare, BLENDER_CUT_WORK);
    std::uint64_t left = given;
    const bool done = clip_as_blender(plane, count, out, fill.ears, left);
    const std::uint64_t used = given - left;
    if (done) {
      if (used > share) fill.spare -= used - share;
      return true;
    }
    fill.spare -= std::min(fill.spare, used);
    out.resize(from);
  } else if (count > 64 && 16 * std::uint64_t{count} <= EAR_CLIP_WORK && gear_like(plane, count)) {
    if (within_work(fill, 16 * std::uint64_t{count}, clip)) return true;
    out.resize(from);
  }
  const int swept = names_a_point_twice(plane, count, points, fill) ? 0 : sweep_fill(plane, count, out, fill.sweep, fill.work_left);
  if (swept < 0) return false;
  return swept == 1 || within_work(fill, EAR_CLIP_WORK, clip);
}

}  // namespace

bool fill_polygon(std::span<const double> xyz, std::span<const std::int32_t> corners, std::vector<std::uint32_t>& out,
                  PolygonFill& fill) {
  const std::size_t n = corners.size();
  if (n < 3) return true;
  fill.work_left += polygon_work(n);
  Plane plane{xyz.data(), corners.data()};
  if (n == 3) {
    const double *o = plane.point(0), *a = plane.point(1), *b = plane.point(2);
    const Vector oa{a[0] - o[0], a[1] - o[1], a[2] - o[2]}, ob{b[0] - o[0], b[1] - o[1], b[2] - o[2]};
    if (!(oa.cross(ob) == Vector{})) out.insert(out.end(), {0, 1, 2});
    return true;
  }
  if (n == 4) {
    // Cut along the diagonal from corner 0 unless corners 1 and 3 lie on one side of it, as Blender
    // cuts a quad (the crosses of each with the diagonal point one way), so that a warped quad bends
    // as it does in Blender. Where those crosses cannot tell (a corner within a rounding of the
    // diagonal), the quad seen along its normal (the cross of its diagonals) decides, turns exact.
    const double *p0 = plane.point(0), *p1 = plane.point(1), *p2 = plane.point(2), *p3 = plane.point(3);
    const Vector d{p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]}, a{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]},
        b{p3[0] - p0[0], p3[1] - p0[1], p3[2] - p0[2]}, e{p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
    const Vector normal = d.cross(e);
    const double nv[3] = {normal.x, normal.y, normal.z};
    const int drop = leaning_most(nv), iu = (drop + 1) % 3, iv = (drop + 2) % 3;
    if (!(nv[drop] > 0 || nv[drop] < 0)) return true;
    const Vector ca = a.cross(d), cb = b.cross(d);
    const double dot = ca.dot(cb), bound = 0x1p-40 * (std::abs(ca.x) + std::abs(ca.y) + std::abs(ca.z)) * (std::abs(cb.x) + std::abs(cb.y) + std::abs(cb.z));
    bool one_side = dot > bound;
    if (!(dot > bound || dot < -bound)) {
      const auto at = [&](const double* p) { return Place{p[iu], p[iv]}; };
      const Place o = at(p0), c = at(p2);
      one_side = turn(o, c, at(p1)) * turn(o, c, at(p3)) > 0;
    }
    if (one_side) out.insert(out.end(), {1, 2, 3, 1, 3, 0});
    else out.insert(out.end(), {0, 1, 2, 0, 2, 3});
    return true;
  }
  if (!face_plane(plane, n)) return true;
  const Place first = plane.at(0);
  // A flat polygon is fanned from corner 0 when each fan triangle turns as the outline does in the
  // plane (one that lies in a line there lies in a line in space too, and does not fold back
  // through corner 0). One that is not flat is not: a fan bends across it otherwise than Blender's
  // cut does.
  if (plane.flat) {
    bool fan_inside = true, covers = false;
    for (std::size_t k = 2; k < n && fan_inside; ++k) {
      const int t = turn(first, plane.at(static_cast<std::uint32_t>(k - 1)), plane.at(static_cast<std::uint32_t>(k)));
      covers = covers || t > 0;
      fan_inside = t > 0 || (t == 0 && in_line(plane.point(0), plane.point(k - 1), plane.point(k)) &&
                             !opposite(plane.point(0), plane.point(k - 1), plane.point(k)));
    }
    if (fan_inside) {
      if (covers) fan(n, out);
      return true;
    }
  }
  // Corners in a row at one place are cut as one outline corner, the one nearest in space to the
  // outline corner before (the foot of a tooth standing up out of the plane, not its tip). Two
  // corners at one place both turn by zero: a reflex corner given twice would never be tested
  // against the ears round it. In a polygon that is not flat, places that float coordinates cannot
  // tell apart (some 2^-23 of the largest) are one: a comb bent out of its plane by Blender stands
  // its teeth's upright edges there, each edge's two ends a rounding apart. The outline starts with
  // the corners at corner 0's place that end the polygon; the outline corners are listed only when
  // some corner is not one.
  const double apart = plane.flat ? 0 : 0x1p-23 * plane.scale;
  const auto one_place = [apart](Place a, Place b) { return std::abs(a.u - b.u) <= apart && std::abs(a.v - b.v) <= apart; };
  const auto corner_at = [&](std::size_t t) { return static_cast<std::uint32_t>(t < n ? t : t - n); };
  const auto previous = [&](std::uint32_t c) { return c == 0 ? static_cast<std::uint32_t>(n - 1) : c - 1; };
  std::size_t start = n;
  while (start > 1 && one_place(plane.at(static_cast<std::uint32_t>(start - 1)), first)) --start;
  fill.kept.clear();
  bool listing = start < n, folded = false;
  std::size_t count = 0;
  std::uint32_t one = NONE, before = NONE;  // the outline corners of this row and the one before
  Place here{};
  for (std::size_t t = start; t < start + n; ++t) {
    const std::uint32_t c = corner_at(t);
    const Place p = plane.at(c);
    if (count > 0 && one_place(p, here)) {
      if (!listing) {
        listing = true;
        for (std::uint32_t j = 0; j < count; ++j) fill.kept.push_back(j);
      }
      folded = folded || !plane.same_point(c, previous(c));
      if (before != NONE && distance2(plane.point(c), plane.point(before)) < distance2(plane.point(one), plane.point(before)))
        one = fill.kept.back() = c;
      continue;
    }
    before = one;
    one = c;
    here = p;
    ++count;
    if (listing) fill.kept.push_back(c);
  }
  if (count < 3) return true;
  plane.kept = listing ? fill.kept.data() : nullptr;
  const std::size_t before_cut = out.size();
  if (!cut_outline(plane, count, xyz.size() / 3, out, fill)) {
    out.resize(before_cut);
    return false;
  }
  if (!listing) return true;
  for (std::size_t k = before_cut; k < out.size(); ++k) out[k] = fill.kept[out[k]];
  if (!folded) return true;
  // The corners between two outline corners stand at their places, apart in space: a flap standing
  // up out of the plane (a tooth of a comb bent out of it) along the outline's edge, fanned from
  // the first, each triangle in a line in the plane. A corner at the point of the one before it is
  // left out.
  plane.kept = nullptr;
  for (std::size_t j = 0; j < count; ++j) {
    const std::uint32_t a = fill.kept[j], b = fill.kept[j + 1 < count ? j + 1 : 0];
    std::uint32_t last = a;
    for (std::uint32_t c = corner_at(a + 1); c != b; c = corner_at(c + 1u)) {
      if (plane.same_point(c, previous(c))) continue;
      if (last != a) out.insert(out.end(), {a, last, c});
      last = c;
    }
    if (last != a) out.insert(out.end(), {a, last, b});
  }
  return true;
}

}  // namespace unreal
