#include "headless/polygon_ears.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

namespace unreal {
// A name of its own: the sources of a library are compiled in batches, file-local names shared.
namespace polygon_ears {

constexpr std::uint32_t NONE = ~std::uint32_t{0};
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

  void build(std::size_t lo, std::size_t hi, int depth) {
    if (hi - lo < 2) {
      if (hi > lo) e.standing[lo] = 1;
      return;
    }
    const std::size_t mid = lo + (hi - lo) / 2;
    const auto slot = [&](std::size_t k) { return e.listed.begin() + static_cast<std::ptrdiff_t>(k); };
    std::nth_element(slot(lo), slot(mid), slot(hi), [depth](const PolygonEars::Listed& x, const PolygonEars::Listed& y) {
      return depth % 2 ? x.at.v < y.at.v : x.at.u < y.at.u;
    });
    e.standing[mid] = static_cast<std::uint32_t>(hi - lo);
    build(lo, mid, depth + 1);
    build(mid + 1, hi, depth + 1);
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
    build(0, listed, 0);
    for (std::uint32_t k = 0; k < listed; ++k) e.position[e.listed[k].corner] = k;
    return true;
  }

  // Makes the tree again when fewer than half its corners still stand: else a search passes as
  // many taken out as there are standing, and more as they thin out.
  bool relist() {
    if (listed < 64 || 2 * std::size_t{e.standing[listed / 2]} >= listed) return true;
    return list();
  }

  // Takes corner i out of the tree, if it is there.
  void unlist(std::uint32_t i) {
    if (listed == 0 || e.position[i] == NONE) return;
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

  // Whether a listed corner other than the ear's own lies inside the ear p, i, q or on its edges,
  // as Blender reckons it: 1 yes, 0 no, -1 the work ran out.
  int blocked(std::uint32_t p, std::uint32_t i, std::uint32_t q) {
    const FloatPlace a = at(i), b = at(q), c = at(p);
    const float lo[2] = {std::min({a.u, b.u, c.u}), std::min({a.v, b.v, c.v})};
    const float hi[2] = {std::max({a.u, b.u, c.u}), std::max({a.v, b.v, c.v})};
    struct Range {
      std::size_t lo, hi;
      int depth;
    };
    Range stack[80];
    int top = 0;
    stack[top++] = {0, listed, 0};
    while (top > 0) {
      const Range r = stack[--top];
      if (r.hi <= r.lo) continue;
      const std::size_t mid = r.lo + (r.hi - r.lo) / 2;
      if (e.standing[mid] == 0) continue;
      if (!spend(1)) return -1;
      const FloatPlace x = e.listed[mid].at;
      const std::uint32_t corner = e.listed[mid].corner;
      if (e.position[corner] == mid && x.u >= lo[0] && x.u <= hi[0] && x.v >= lo[1] && x.v <= hi[1] && corner != p &&
          corner != i && corner != q && turn_of(a, b, x) != REFLEX && turn_of(b, c, x) != REFLEX && turn_of(c, a, x) != REFLEX)
        return 1;
      const int axis = r.depth % 2;
      const float along = axis ? x.v : x.u;
      if (along >= lo[axis]) stack[top++] = {r.lo, mid, r.depth + 1};
      if (along <= hi[axis]) stack[top++] = {mid + 1, r.hi, r.depth + 1};
    }
    return 0;
  }

  // The set a corner of the turn `t` is sought in, if any.
  CornerSet* set_of(std::int8_t t) { return t == CONVEX ? &e.convex : t == IN_LINE ? &e.in_line : nullptr; }
  void set_turn(std::uint32_t i, std::int8_t t) {
    if (CornerSet* was = set_of(e.turn[i])) was->erase(i);
    e.turn[i] = t;
    if (CornerSet* now = set_of(t)) now->insert(i);
  }

  // The member of `set` that a walk from corner `from` round the outline (back when `back`) meets
  // first, and after `i` next; NONE when the set is empty.
  std::uint32_t first(const CornerSet& set, std::uint32_t from, bool back) const {
    const std::uint32_t i = back ? set.at_or_before(from) : set.at_or_after(from);
    if (i != NONE) return i;
    return back ? set.at_or_before(static_cast<std::uint32_t>(e.turn.size() - 1)) : set.at_or_after(0);
  }
  std::uint32_t after(const CornerSet& set, std::uint32_t i, bool back) const {
    return back ? first(set, i == 0 ? static_cast<std::uint32_t>(e.turn.size() - 1) : i - 1, true)
                : first(set, i + 1 == e.turn.size() ? 0 : i + 1, false);
  }

  // The next ear from `from`, walking back when `back`: a convex corner that no listed corner lies
  // in, else one in a line, else (the outline turns every way at once) the first corner walking on
  // that is not reflex, else `from`. A walk round the outline looks at the corners of the turn it
  // seeks only, each once. NONE when the work ran out.
  std::uint32_t find(std::uint32_t from, bool back) {
    if (reflex == 0) return from;
    for (const std::int8_t kind : {CONVEX, IN_LINE}) {
      const CornerSet& set = *set_of(kind);
      std::uint32_t i = first(set, from, back);
      for (std::size_t k = 0; k < set.count; ++k, i = after(set, i, back)) {
        if (!spend(1)) return NONE;
        const int b = blocked(e.prev[i], i, e.next[i]);
        if (b < 0) return NONE;
        if (b == 0) return i;
      }
    }
    const std::uint32_t c = first(e.convex, from, false), l = first(e.in_line, from, false);
    if (c == NONE) return l == NONE ? from : l;
    if (l == NONE) return c;
    // Whichever a walk on from `from` meets first.
    const auto ahead = [&](std::uint32_t x) { return x >= from ? x - from : x + e.turn.size() - from; };
    return ahead(c) <= ahead(l) ? c : l;
  }

  // Looks at corner j again after its neighbour was clipped, unless it was convex (clipping an ear
  // beside a corner only narrows it).
  void look_again(std::uint32_t j) {
    if (e.turn[j] == CONVEX) return;
    set_turn(j, turn_at(j));
    if (e.turn[j] == CONVEX) --reflex, unlist(j);
  }

  bool cut(std::size_t n, std::vector<std::uint32_t>& out) {
    // Every corner is looked at before the first ear: a polygon too large for the work left is
    // refused before its outline's links are made.
    if (!spend(2 * std::uint64_t{n})) return false;
    face(n);
    const auto last = static_cast<std::uint32_t>(n - 1);
    e.next.resize(n);
    e.prev.resize(n);
    e.turn.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) e.next[i] = i == last ? 0 : i + 1, e.prev[i] = i == 0 ? last : i - 1;
    reflex = 0;
    e.convex.reset(n);
    e.in_line.reset(n);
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
