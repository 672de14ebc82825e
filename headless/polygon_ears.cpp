#include "headless/polygon_ears.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

namespace unreal {
// A name of its own: the sources of a library are compiled in batches, file-local names shared.
namespace polygon_ears {

constexpr std::uint32_t NONE = ~std::uint32_t{0}, OUT_OF_WORK = NONE - 1;
constexpr std::int8_t CONVEX = 1, IN_LINE = 0, REFLEX = -1;

std::uint64_t bit(std::uint32_t i) { return std::uint64_t{1} << (i & 63); }

}  // namespace polygon_ears

void CornerSet::reset(std::size_t n) {
  std::size_t words = n / 64 + 1, level = 0;
  for (;; words = words / 64 + 1, ++level) {
    if (levels.size() <= level) levels.emplace_back();
    levels[level].assign(words, 0);
    if (words == 1) break;
  }
  levels.resize(level + 1);
  count = 0;
}

void CornerSet::insert(std::uint32_t i) {
  if (levels[0][i >> 6] & polygon_ears::bit(i)) return;
  ++count;
  for (auto& words : levels) {
    const bool was_empty = words[i >> 6] == 0;
    words[i >> 6] |= polygon_ears::bit(i);
    if (!was_empty) return;
    i >>= 6;
  }
}

void CornerSet::erase(std::uint32_t i) {
  if (!(levels[0][i >> 6] & polygon_ears::bit(i))) return;
  --count;
  for (auto& words : levels) {
    words[i >> 6] &= ~polygon_ears::bit(i);
    if (words[i >> 6] != 0) return;
    i >>= 6;
  }
}

std::uint32_t CornerSet::at_or_after(std::uint32_t i) const {
  // Up while the word holding i has nothing at or after it, then down by the least bit.
  std::size_t level = 0;
  std::uint64_t at = i;
  for (;; ++level) {
    if (level == levels.size()) return polygon_ears::NONE;
    const auto& words = levels[level];
    if ((at >> 6) < words.size()) {
      const std::uint64_t rest = words[at >> 6] & (~std::uint64_t{0} << (at & 63));
      if (rest) {
        at = (at & ~std::uint64_t{63}) | static_cast<std::uint64_t>(std::countr_zero(rest));
        break;
      }
    }
    at = (at >> 6) + 1;
  }
  while (level-- > 0) at = at << 6 | static_cast<std::uint64_t>(std::countr_zero(levels[level][at]));
  return static_cast<std::uint32_t>(at);
}

std::uint32_t CornerSet::at_or_before(std::uint32_t i) const {
  std::size_t level = 0;
  std::int64_t at = i;
  for (;; ++level) {
    if (level == levels.size() || at < 0) return polygon_ears::NONE;
    const auto& words = levels[level];
    const std::uint64_t upto = (at & 63) == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << (at & 63)) - 1;
    const std::uint64_t rest = words[static_cast<std::size_t>(at >> 6)] & upto;
    if (rest) {
      at = (at & ~std::int64_t{63}) | (63 - std::countl_zero(rest));
      break;
    }
    at = (at >> 6) - 1;
  }
  while (level-- > 0) at = at << 6 | (63 - std::countl_zero(levels[level][static_cast<std::size_t>(at)]));
  return static_cast<std::uint32_t>(at);
}

namespace polygon_ears {

// Which way v1, v2, v3 turn as Blender reckons it on float places: the sign of their doubled area,
// taken from v3 (1 convex, 0 in a line, -1 reflex, for a polygon running right round). The floats
// are Blender's own roundings: where they cannot tell a turn, Blender sees none, or one either way,
// and so must this (a rim of a cylinder's band, whose corners fall in a line there).
std::int8_t turn_of(FloatPlace v1, FloatPlace v2, FloatPlace v3) {
  const float du = v2.u - v3.u, dv = v2.v - v3.v, fu = v1.u - v3.u, fv = v1.v - v3.v;
  const float area = du * fv - fu * dv;
  return area > 0 ? CONVEX : area == 0 ? IN_LINE : REFLEX;
}

// An edge of an ear as turn_of(v1, v2, x) sees a place x: its doubled area, exact (and linear in
// x) as k + gu x.u + gv x.v; `margin`, what the rounding of the floats' steps could add to it
// anywhere in `bounds` (some 4 of their roundings of its two products' size; twice that, for the
// doubles' own).
struct EarEdge {
  double k, gu, gv, margin;
  EarEdge(FloatPlace v1, FloatPlace v2, const Cell& bounds)
      : k(double{v2.u} * v1.v - double{v1.u} * v2.v), gu(double{v2.v} - v1.v), gv(double{v1.u} - v2.u) {
    const auto far = [](double from, float lo, float hi) { return std::max(std::abs(from - lo), std::abs(from - hi)); };
    margin = 0x1p-21 * (far(v2.u, bounds.u0, bounds.u1) * far(v1.v, bounds.v0, bounds.v1) +
                        far(v1.u, bounds.u0, bounds.u1) * far(v2.v, bounds.v0, bounds.v1)) + 0x1p-120;
  }
  // Whether every place of the cell (within `bounds`) turns reflex to the edge, however its floats
  // round: the area at the cell's corner where it is greatest is below zero by more than the margin.
  bool outside(const Cell& c) const { return k + std::max(gu * c.u0, gu * c.u1) + std::max(gv * c.v0, gv * c.v1) < -margin; }
};

struct Clip {
  const Plane& plane;
  PolygonEars& e;
  std::uint64_t& work_left;
  float eu[3] = {1, 0, 0}, ev[3] = {0, 1, 0};  // the axes Blender projects the polygon's corners on
  std::uint32_t reflex = 0;  // corners that do not turn convex (in a line included)
  std::size_t listed = 0;

  bool spend(std::uint64_t steps) {
    if (work_left < steps) return false;
    work_left -= steps;
    return true;
  }

  FloatPlace at(std::uint32_t j) const {
    const double* p = plane.point(plane.corner(j));
    const float x = static_cast<float>(p[0]), y = static_cast<float>(p[1]), z = static_cast<float>(p[2]);
    return {eu[0] * x + eu[1] * y + eu[2] * z, ev[0] * x + ev[1] * y + ev[2] * z};
  }
  std::int8_t turn_at(std::uint32_t i) const { return turn_of(at(e.prev[i]), at(i), at(e.next[i])); }

  // The axes Blender projects a polygon of n corners on: its Newell normal summed in floats from
  // the last corner round, made a unit (or +Z where it is nothing), negated, and the two axes at
  // right angles to it, the first of them level.
  void face(std::size_t n) {
    float normal[3] = {0, 0, 0};
    const auto point = [&](std::size_t k) {
      const double* p = plane.point(plane.corner(static_cast<std::uint32_t>(k)));
      return std::array<float, 3>{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
    };
    std::array<float, 3> a = point(n - 1);
    for (std::size_t k = 0; k < n; ++k) {
      const std::array<float, 3> b = point(k);
      normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
      normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
      normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
      a = b;
    }
    const float square = normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2];
    float m[3] = {0, 0, 1};
    if (square > 1.0e-35f) {
      const float scale = 1.0f / std::sqrt(square);
      for (int i = 0; i < 3; ++i) m[i] = normal[i] * scale;
    }
    for (float& x : m) x = -x;
    const float level = m[0] * m[0] + m[1] * m[1];
    if (level > std::numeric_limits<float>::epsilon()) {
      const float d = 1.0f / std::sqrt(level);
      eu[0] = m[1] * d;
      eu[1] = -m[0] * d;
      eu[2] = 0;
      ev[0] = -m[2] * eu[1];
      ev[1] = m[2] * eu[0];
      ev[2] = m[0] * eu[1] - m[1] * eu[0];
    } else {
      eu[0] = m[2] < 0 ? -1.0f : 1.0f;
      eu[1] = eu[2] = ev[0] = ev[2] = 0;
      ev[1] = 1;
    }
  }

  // ---- The corners that may stand in an ear's way, as a tree over their places. ----

  // The tree over listed[lo, hi): its middle entry splits the rest across the longer side of their
  // places' bounds (so that places in a row, a wall's rim or a comb's bar, are split along it), and
  // holds those bounds.
  void build(std::size_t lo, std::size_t hi) {
    if (hi <= lo) return;
    const std::size_t mid = lo + (hi - lo) / 2;
    Cell box{e.listed[lo].at.u, e.listed[lo].at.u, e.listed[lo].at.v, e.listed[lo].at.v};
    for (std::size_t k = lo + 1; k < hi; ++k) {
      const FloatPlace x = e.listed[k].at;
      box = {std::min(box.u0, x.u), std::max(box.u1, x.u), std::min(box.v0, x.v), std::max(box.v1, x.v)};
    }
    const auto slot = [&](std::size_t k) { return e.listed.begin() + static_cast<std::ptrdiff_t>(k); };
    const bool across_v = box.v1 - box.v0 > box.u1 - box.u0;
    std::nth_element(slot(lo), slot(mid), slot(hi), [across_v](const PolygonEars::Listed& x, const PolygonEars::Listed& y) {
      return across_v ? x.at.v < y.at.v : x.at.u < y.at.u;
    });
    e.standing[mid] = static_cast<std::uint32_t>(hi - lo);
    e.bounds[mid] = box;
    build(lo, mid);
    build(mid + 1, hi);
  }

  // Lists every corner that does not turn convex, in the tree (those taken out since left out, the
  // tree made again when they grow many).
  bool list() {
    const std::size_t n = e.turn.size();
    const bool again = listed > 0;
    listed = reflex;
    if (listed == 0) return true;
    if (!spend(static_cast<std::uint64_t>(again ? 2 * listed : n) + static_cast<std::uint64_t>(listed) * (std::bit_width(listed) + 1)))
      return false;
    if (again) {
      std::size_t kept = 0;
      for (std::size_t k = 0; k < e.listed.size(); ++k)
        if (e.position[e.listed[k].corner] == k) e.position[e.listed[k].corner] = NONE, e.listed[kept++] = e.listed[k];
      e.listed.resize(kept);
      listed = kept;
    } else {
      e.listed.clear();
      for (std::uint32_t i = 0; i < n; ++i)
        if (e.turn[i] != CONVEX) e.listed.push_back({at(i), i});
      e.position.assign(n, NONE);
    }
    e.standing.assign(listed, 0);
    e.bounds.resize(listed);
    build(0, listed);
    for (std::uint32_t k = 0; k < listed; ++k) e.position[e.listed[k].corner] = k;
    return true;
  }

  // Makes the tree again when fewer than half its corners still stand: else a search passes as
  // many taken out as there are standing, and more as they thin out.
  bool relist() {
    if (listed < 64 || 2 * std::size_t{e.standing[listed / 2]} >= listed) return true;
    return list();
  }

  // Takes corner i out of the tree, if it is there: the ears it blocked are open again.
  void unlist(std::uint32_t i) {
    if (listed == 0 || e.position[i] == NONE) return;
    while (e.blocks_first[i] != NONE) open(e.blocks_first[i]);
    const std::uint32_t at = e.position[i];
    e.position[i] = NONE;
    for (std::size_t lo = 0, hi = listed;;) {
      const std::size_t mid = lo + (hi - lo) / 2;
      --e.standing[mid];
      if (mid == at) return;
      if (at < mid) hi = mid;
      else lo = mid + 1;
    }
  }

  // A listed corner other than the ear's own that lies inside the ear p, i, q or on its edges, as
  // Blender reckons it: NONE where there is none, OUT_OF_WORK where the work ran out. The search
  // passes every part of the tree whose places all lie outside the ear: a long ear (a fan across a
  // wall's rims, a comb's bar) crosses few of them, however many its bounds hold.
  std::uint32_t blocker(std::uint32_t p, std::uint32_t i, std::uint32_t q) {
    const FloatPlace a = at(i), b = at(q), c = at(p);
    const float lo[2] = {std::min({a.u, b.u, c.u}), std::min({a.v, b.v, c.v})};
    const float hi[2] = {std::max({a.u, b.u, c.u}), std::max({a.v, b.v, c.v})};
    const Cell& all = e.bounds[listed / 2];
    const EarEdge ab(a, b, all), bc(b, c, all), ca(c, a, all);
    struct Range {
      std::size_t lo, hi;
    };
    Range stack[80];
    int top = 0;
    stack[top++] = {0, listed};
    while (top > 0) {
      const Range r = stack[--top];
      if (r.hi <= r.lo) continue;
      const std::size_t mid = r.lo + (r.hi - r.lo) / 2;
      if (e.standing[mid] == 0) continue;
      if (!spend(1)) return OUT_OF_WORK;
      const Cell& box = e.bounds[mid];
      if (box.u0 > hi[0] || box.u1 < lo[0] || box.v0 > hi[1] || box.v1 < lo[1] || ab.outside(box) || bc.outside(box) || ca.outside(box))
        continue;
      const FloatPlace x = e.listed[mid].at;
      const std::uint32_t corner = e.listed[mid].corner;
      if (e.position[corner] == mid && x.u >= lo[0] && x.u <= hi[0] && x.v >= lo[1] && x.v <= hi[1] && corner != p &&
          corner != i && corner != q && turn_of(a, b, x) != REFLEX && turn_of(b, c, x) != REFLEX && turn_of(c, a, x) != REFLEX)
        return corner;
      stack[top++] = {r.lo, mid};
      stack[top++] = {mid + 1, r.hi};
    }
    return NONE;
  }

  // The set a corner of the turn `t` is sought in, if any, and the part of it whose ears are open.
  CornerSet* set_of(std::int8_t t) { return t == CONVEX ? &e.convex : t == IN_LINE ? &e.in_line : nullptr; }
  CornerSet* open_of(std::int8_t t) { return t == CONVEX ? &e.convex_open : t == IN_LINE ? &e.in_line_open : nullptr; }
  // Corner i's ear, found blocked by `w`, is set aside until either changes.
  void close(std::uint32_t i, std::uint32_t w) {
    open_of(e.turn[i])->erase(i);
    e.witness[i] = w;
    e.blocks_prev[i] = NONE;
    e.blocks_next[i] = e.blocks_first[w];
    if (e.blocks_first[w] != NONE) e.blocks_prev[e.blocks_first[w]] = i;
    e.blocks_first[w] = i;
  }
  // Corner i's ear is to be looked at again.
  void open(std::uint32_t i) {
    if (const std::uint32_t w = e.witness[i]; w != NONE) {
      const std::uint32_t before = e.blocks_prev[i], after = e.blocks_next[i];
      (before == NONE ? e.blocks_first[w] : e.blocks_next[before]) = after;
      if (after != NONE) e.blocks_prev[after] = before;
      e.witness[i] = NONE;
    }
    if (CornerSet* s = open_of(e.turn[i])) s->insert(i);
  }
  // Sets corner i's turn, its ear open (its neighbours have changed).
  void set_turn(std::uint32_t i, std::int8_t t) {
    if (CornerSet* was = set_of(e.turn[i])) was->erase(i), open_of(e.turn[i])->erase(i);
    e.turn[i] = t;
    if (CornerSet* now = set_of(t)) now->insert(i);
    open(i);
  }

  // The member of `set` that a walk from corner `from` round the outline (back when `back`) meets
  // first; NONE when the set is empty.
  std::uint32_t first(const CornerSet& set, std::uint32_t from, bool back) const {
    const std::uint32_t i = back ? set.at_or_before(from) : set.at_or_after(from);
    if (i != NONE) return i;
    return back ? set.at_or_before(static_cast<std::uint32_t>(e.turn.size() - 1)) : set.at_or_after(0);
  }

  // The next ear from `from`, walking back when `back`: a convex corner that no listed corner lies
  // in, else one in a line, else (the outline turns every way at once) the first corner walking on
  // that is not reflex, else `from`. A walk round the outline looks only at the corners of the turn
  // it seeks whose ears are open, each once: those it finds blocked are set aside with what blocks
  // them. NONE when the work ran out.
  std::uint32_t find(std::uint32_t from, bool back) {
    if (reflex == 0) return from;
    for (const std::int8_t kind : {CONVEX, IN_LINE}) {
      CornerSet& open = *open_of(kind);
      while (open.count > 0) {
        if (!spend(1)) return NONE;
        const std::uint32_t i = first(open, from, back), w = blocker(e.prev[i], i, e.next[i]);
        if (w == OUT_OF_WORK) return NONE;
        if (w == NONE) return i;
        close(i, w);
      }
    }
    const std::uint32_t c = first(e.convex, from, false), l = first(e.in_line, from, false);
    if (c == NONE) return l == NONE ? from : l;
    if (l == NONE) return c;
    // Whichever a walk on from `from` meets first.
    const auto ahead = [&](std::uint32_t x) { return x >= from ? x - from : x + e.turn.size() - from; };
    return ahead(c) <= ahead(l) ? c : l;
  }

  // Looks at corner j again after its neighbour was clipped: its ear is another, and its turn too
  // unless it was convex (clipping an ear beside a corner only narrows it).
  void look_again(std::uint32_t j) {
    if (e.turn[j] == CONVEX) {
      open(j);
      return;
    }
    set_turn(j, turn_at(j));
    if (e.turn[j] == CONVEX) --reflex, unlist(j);
  }

  bool cut(std::size_t n, std::vector<std::uint32_t>& out) {
    // Every corner is looked at, and most are listed, before the first ear: a polygon too large for
    // the work left is passed before its outline's links are made.
    if (work_left < std::uint64_t{n} * (std::bit_width(n) + 2)) return false;
    spend(2 * std::uint64_t{n});
    face(n);
    const auto last = static_cast<std::uint32_t>(n - 1);
    e.next.resize(n);
    e.prev.resize(n);
    e.turn.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) e.next[i] = i == last ? 0 : i + 1, e.prev[i] = i == 0 ? last : i - 1;
    reflex = 0;
    e.convex.reset(n);
    e.in_line.reset(n);
    e.convex_open.reset(n);
    e.in_line_open.reset(n);
    e.witness.assign(n, NONE);
    e.blocks_first.assign(n, NONE);
    e.blocks_next.resize(n);
    e.blocks_prev.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      e.turn[i] = REFLEX;
      set_turn(i, turn_at(i));
      reflex += e.turn[i] != CONVEX;
    }
    if (!list()) return false;
    std::uint32_t head = 0, from = 0;
    bool back = false;
    for (std::size_t left = n; left > 3; --left) {
      if (!spend(1) || !relist()) return false;
      const std::uint32_t i = find(from, back);
      if (i == NONE) return false;
      if (e.turn[i] != CONVEX) --reflex;
      const std::uint32_t p = e.prev[i], q = e.next[i];
      out.insert(out.end(), {p, i, q});
      unlist(i);
      set_turn(i, REFLEX);
      e.next[p] = q;
      e.prev[q] = p;
      if (head == i) head = q;
      look_again(p);
      look_again(q);
      // Ears are taken every other corner, so that a convex run is not fanned from one corner; where
      // the next is no ear, the walk turns back.
      from = back ? e.prev[p] : e.next[q];
      if (e.turn[from] != CONVEX) {
        from = back ? e.prev[from] : e.next[from];
        back = !back;
      }
    }
    out.insert(out.end(), {head, e.next[head], e.next[e.next[head]]});
    return true;
  }
};

}  // namespace polygon_ears

bool clip_as_blender(const Plane& plane, std::size_t n, std::vector<std::uint32_t>& out, PolygonEars& ears,
                     std::uint64_t& work_left) {
  using namespace polygon_ears;
  if (n < 3) return true;
  polygon_ears::Clip clip{plane, ears, work_left};
  const std::size_t from = out.size();
  if (!clip.cut(n, out)) {
    out.resize(from);
    return false;
  }
  return true;
}

}  // namespace unreal
