#include "headless/polygon_sweep.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace unreal {
// A name of its own: the sources of a library are compiled in batches, file-local names shared.
namespace polygon_sweep {

constexpr std::uint32_t NONE = ~std::uint32_t{0};
constexpr std::uint8_t LEFT = 0, RIGHT = 1;
// Beyond this a difference of two coordinates times another overflows in a turn.
constexpr double LARGEST = 0x1p500;
// Groups this small are sorted whole; a polygon this large gives its buffers back.
constexpr std::size_t SMALL_GROUP = 32, KEPT_CORNERS = std::size_t{1} << 20;

// The sweep's order: up the plane, and along u where v ties, as if the plane were turned a hair.
bool before(Place a, Place b) { return a.v < b.v || (a.v == b.v && a.u < b.u); }

// Whether c lies between a and b, the three in a line.
bool between(Place a, Place b, Place c) {
  if (before(b, a)) std::swap(a, b);
  return !before(c, a) && !before(b, c);
}

// A key whose order as an unsigned number is the order of the doubles (-0 as 0).
std::uint64_t order_key(double d) {
  const auto b = std::bit_cast<std::uint64_t>(d + 0.0);
  return b >> 63 ? ~b : b | std::uint64_t{1} << 63;
}

struct Sweep {
  const Plane& plane;
  const std::uint32_t n;
  std::vector<std::uint32_t>& out;
  PolygonSweep& s;
  std::uint64_t& work_left;
  int result = 1;
  std::uint32_t made = 0, root = 0, free_node = 0, free_span = NONE;

  bool spend(std::uint64_t steps) {
    if (result != 1) return false;
    if (work_left < steps) {
      result = -1;
      return false;
    }
    work_left -= steps;
    return true;
  }
  bool fault() {
    if (result == 1) result = 0;
    return false;
  }
  bool ok() const { return result == 1; }

  std::uint32_t corner(std::uint32_t r) const { return static_cast<std::uint32_t>(s.events[r]); }
  std::uint32_t link(std::uint32_t r) const { return static_cast<std::uint32_t>(s.events[r] >> 32); }
  void set_link(std::uint32_t r, std::uint32_t below) {
    s.events[r] = std::uint64_t{below} << 32 | corner(r);
  }
  Place at(std::uint32_t r) const { return plane.at(corner(r)); }
  std::uint32_t after(std::uint32_t c) const { return c + 1 == n ? 0 : c + 1; }

  // ---- The order of events: a radix sort of keys in place, ties put in exact order. ----

  // Sorts words by their high halves (any order within one), a byte at a time from bit `shift` up.
  void radix(std::uint64_t* a, std::size_t m, int shift) {
    for (;;) {
      if (m <= SMALL_GROUP) {
        std::sort(a, a + m);
        return;
      }
      if (shift < 32 || !spend(2 * m)) return;
      const auto digit = [shift](std::uint64_t w) { return static_cast<std::size_t>(w >> shift & 0xff); };
      std::size_t start[257] = {}, next[256];
      for (std::size_t i = 0; i < m; ++i) ++start[digit(a[i]) + 1];
      if (start[digit(a[0]) + 1] == m) {
        // All in one bucket: on from the first byte where the keys differ, if any does.
        std::uint32_t low = ~std::uint32_t{0}, high = 0;
        for (std::size_t i = 0; i < m; ++i) {
          const auto k = static_cast<std::uint32_t>(a[i] >> 32);
          low = std::min(low, k), high = std::max(high, k);
        }
        if (low == high) return;
        shift = 32 + (31 - std::countl_zero(low ^ high)) / 8 * 8;
        continue;
      }
      for (std::size_t d = 0; d < 256; ++d) start[d + 1] += start[d];
      std::copy(start, start + 256, next);
      for (std::size_t d = 0; d < 256; ++d)
        while (next[d] < start[d + 1]) {
          std::uint64_t w = a[next[d]];
          for (std::size_t e = digit(w); e != d; e = digit(w)) std::swap(w, a[next[e]++]);
          a[next[d]++] = w;
        }
      for (std::size_t d = 0; d < 256; ++d) radix(a + start[d], start[d + 1] - start[d], shift - 8);
      return;
    }
  }

  // Sorts events a[0, m) by their places (the order they are in), a fault where two share one.
  bool sort_small(std::uint64_t* a, std::size_t m) {
    if (!spend(m * std::bit_width(m))) return false;
    const auto place = [&](std::uint64_t w) { return plane.at(static_cast<std::uint32_t>(w)); };
    std::sort(a, a + m, [&](std::uint64_t x, std::uint64_t y) { return before(place(x), place(y)); });
    for (std::size_t i = 1; i < m; ++i)
      if (place(a[i - 1]) == place(a[i])) return fault();
    return true;
  }

  // Puts events [lo, hi) in the sweep's order, by v (`by_v`) or by u where v ties: a 32-bit key of
  // each put in its word's high half and sorted, and each group that ties there sorted again. The
  // first keys (`spread`) are the places' share of the way across, which spreads them whatever their
  // range; those of a group that ties are the bits of its exact keys after those all share, so that
  // two rounds reach every bit. Two corners at one place are a fault: a group that ties is first
  // looked at for two in a few (a polygon cycling through a few places is turned away at once).
  bool sort_events(std::size_t lo, std::size_t hi, bool by_v, bool spread) {
    const std::size_t m = hi - lo;
    std::uint64_t* const a = s.events.data() + lo;
    if (m <= SMALL_GROUP) return sort_small(a, m);
    if (!spread) {
      std::uint64_t few[SMALL_GROUP];
      std::copy(a, a + SMALL_GROUP, few);
      if (!sort_small(few, SMALL_GROUP)) return false;
    }
    if (!spend(2 * m)) return false;
    const auto value = [&](std::uint64_t w) {
      const Place p = plane.at(static_cast<std::uint32_t>(w));
      return by_v ? p.v : p.u;
    };
    double least = value(a[0]), most = least;
    for (std::size_t i = 1; i < m; ++i) {
      const double x = value(a[i]);
      least = std::min(least, x), most = std::max(most, x);
    }
    const std::uint64_t low = order_key(least), high = order_key(most);
    if (low == high) return by_v ? sort_events(lo, hi, false, false) : fault();
    const int shared = std::countl_zero(low ^ high);
    const double scale = 0x1p32 / (most - least);
    spread = spread && std::isfinite(scale);
    for (std::size_t i = 0; i < m; ++i) {
      std::uint64_t key;
      if (spread) {
        const double x = (value(a[i]) - least) * scale;  // each step keeps the order of places
        key = x >= 0x1p32 - 1 ? 0xffffffffu : static_cast<std::uint64_t>(x);
      } else {
        key = order_key(value(a[i])) << shared >> 32;
      }
      a[i] = key << 32 | static_cast<std::uint32_t>(a[i]);
    }
    radix(a, m, 56);
    for (std::size_t i = 0; i < m && ok();) {
      std::size_t j = i + 1;
      while (j < m && a[j] >> 32 == a[i] >> 32) ++j;
      if (j - i > 1 && !sort_events(lo + i, lo + j, by_v, false)) return false;
      i = j;
    }
    return ok();
  }

  // ---- The edges the sweep line crosses: an AA tree over `s.nodes` (node 0 stands for none). ----

  struct Ends {
    Place low, high;
    std::uint32_t low_corner;
  };
  Ends ends(std::uint32_t edge) const {
    const std::uint32_t c = after(edge);
    const Place a = plane.at(edge), b = plane.at(c);
    return before(a, b) ? Ends{a, b, edge} : Ends{b, a, c};
  }
  // Where the edge with ends `a` lies beside edge f across the sweep line, both crossing it: -1
  // left, 1 right, 0 when no turn tells them apart (they touch).
  int side(const Ends& a, std::uint32_t f) const {
    const Ends b = ends(f);
    if (a.low_corner == b.low_corner) return turn(a.low, a.high, b.high);
    if (before(a.low, b.low)) return turn(a.low, a.high, b.low);
    return -turn(b.low, b.high, a.low);
  }

  std::uint32_t skew(std::uint32_t t) {
    const std::uint32_t l = s.nodes[t].less;
    if (t == 0 || s.levels[l] != s.levels[t]) return t;
    s.nodes[t].less = s.nodes[l].more;
    s.nodes[l].more = t;
    return l;
  }
  std::uint32_t split(std::uint32_t t) {
    const std::uint32_t r = s.nodes[t].more;
    if (t == 0 || r == 0 || s.levels[s.nodes[r].more] != s.levels[t]) return t;
    s.nodes[t].more = s.nodes[r].less;
    s.nodes[r].less = t;
    ++s.levels[r];
    return r;
  }

  std::uint32_t insert(std::uint32_t t, const Ends& ends_of, std::uint32_t edge, std::uint32_t span) {
    if (t == 0) {
      if (free_node != 0) {
        t = std::exchange(free_node, s.nodes[free_node].less);
      } else {
        t = static_cast<std::uint32_t>(s.nodes.size());
        s.nodes.emplace_back();
        s.levels.push_back(0);
      }
      s.nodes[t] = {edge, 0, 0, span};
      s.levels[t] = 1;
      return t;
    }
    if (!spend(1)) return t;
    const int c = side(ends_of, s.nodes[t].edge);
    if (c == 0) {
      fault();
      return t;
    }
    if (c < 0) {
      const std::uint32_t child = insert(s.nodes[t].less, ends_of, edge, span);
      s.nodes[t].less = child;
    } else {
      const std::uint32_t child = insert(s.nodes[t].more, ends_of, edge, span);
      s.nodes[t].more = child;
    }
    return split(skew(t));
  }

  // Takes out of the subtree t the node of `edge` (ends `ends_of`; or with `edge` NONE, its first
  // node when `first`, else its last), its span put in `span`; returns the subtree's new root.
  std::uint32_t erase(std::uint32_t t, const Ends& ends_of, std::uint32_t edge, bool first, std::uint32_t& span) {
    if (t == 0) {
      fault();
      return 0;
    }
    if (!spend(1)) return t;
    SweepNode& node = s.nodes[t];
    int c;
    if (edge == NONE) c = first ? (node.less ? -1 : 0) : (node.more ? 1 : 0);
    else if (node.edge == edge) c = 0;
    else if ((c = side(ends_of, node.edge)) == 0) {
      fault();
      return t;
    }
    if (c < 0) {
      const std::uint32_t child = erase(node.less, ends_of, edge, first, span);
      s.nodes[t].less = child;
    } else if (c > 0) {
      const std::uint32_t child = erase(node.more, ends_of, edge, first, span);
      s.nodes[t].more = child;
    } else {
      span = node.span;
      if (node.less == 0 && node.more == 0) {
        node.less = std::exchange(free_node, t);
        return 0;
      }
      // The node takes the payload of its neighbour in order, which leaves in its stead.
      std::uint32_t taken = NONE;
      std::uint32_t near = node.less ? node.less : node.more;
      while (node.less ? s.nodes[near].more : s.nodes[near].less) {
        if (!spend(1)) return t;
        near = node.less ? s.nodes[near].more : s.nodes[near].less;
      }
      s.nodes[t].edge = s.nodes[near].edge;
      s.nodes[t].span = s.nodes[near].span;
      if (s.nodes[t].less) {
        const std::uint32_t child = erase(s.nodes[t].less, ends_of, NONE, false, taken);
        s.nodes[t].less = child;
      } else {
        const std::uint32_t child = erase(s.nodes[t].more, ends_of, NONE, true, taken);
        s.nodes[t].more = child;
      }
    }
    // Levels made good on the way back up.
    const std::uint32_t less = s.nodes[t].less, more = s.nodes[t].more;
    const std::uint8_t level = static_cast<std::uint8_t>(std::min(s.levels[less], s.levels[more]) + 1);
    if (level < s.levels[t]) {
      s.levels[t] = level;
      if (level < s.levels[more]) s.levels[more] = level;
    }
    t = skew(t);
    std::uint32_t r = skew(s.nodes[t].more);
    s.nodes[t].more = r;
    if (r != 0) {
      const std::uint32_t rr = skew(s.nodes[r].more);
      s.nodes[r].more = rr;
    }
    t = split(t);
    r = split(s.nodes[t].more);
    s.nodes[t].more = r;
    return t;
  }

  // Takes out the edge ending at the event; its span, or NONE.
  std::uint32_t remove(std::uint32_t edge) {
    std::uint32_t span = NONE;
    root = erase(root, ends(edge), edge, false, span);
    return span;
  }
  std::uint32_t add(std::uint32_t edge, std::uint32_t span) {
    root = insert(root, ends(edge), edge, span);
    return span;
  }

  // Puts edge `edge` in the node of edge `gone`, which ends where it starts: the two hold one place
  // across the sweep line, and the span beside it stays. The nodes beside it (0: none), its span.
  struct Replaced {
    std::uint32_t left, right, span;
  };
  Replaced replace(std::uint32_t gone, std::uint32_t edge) {
    const Ends e = ends(gone);
    std::uint32_t t = root, left = 0, right = 0;
    while (t != 0 && s.nodes[t].edge != gone && spend(1)) {
      const int c = side(e, s.nodes[t].edge);
      if (c == 0) {
        fault();
        break;
      }
      if (c < 0) right = t, t = s.nodes[t].less;
      else left = t, t = s.nodes[t].more;
    }
    if (t == 0 || !ok()) {
      fault();
      return {0, 0, NONE};
    }
    for (std::uint32_t near = s.nodes[t].less; near != 0 && spend(1); near = s.nodes[near].more) left = near;
    for (std::uint32_t near = s.nodes[t].more; near != 0 && spend(1); near = s.nodes[near].less) right = near;
    s.nodes[t].edge = edge;
    return {left, right, s.nodes[t].span};
  }

  // The nodes of the edges left and right of x on the sweep line (0: none); a fault where x lies on
  // one.
  std::pair<std::uint32_t, std::uint32_t> locate(Place x) {
    std::uint32_t t = root, left = 0, right = 0;
    while (t != 0 && spend(1)) {
      const Ends e = ends(s.nodes[t].edge);
      const int c = turn(e.low, e.high, x);
      if (c == 0) {
        fault();
        break;
      }
      if (c > 0) right = t, t = s.nodes[t].less;
      else left = t, t = s.nodes[t].more;
    }
    return {left, right};
  }

  // Whether edges e and f (on the sweep line side by side) meet other than as neighbours at their
  // shared corner: a fault.
  bool meet(std::uint32_t e, std::uint32_t f) const {
    if (after(f) == e) std::swap(e, f);
    if (after(e) == f) {
      const Place a = plane.at(e), b = plane.at(f), c = plane.at(after(f));
      return turn(a, b, c) == 0 && turns_back(a, b, c);
    }
    const Place a = plane.at(e), b = plane.at(after(e)), c = plane.at(f), d = plane.at(after(f));
    const int o1 = turn(a, b, c), o2 = turn(a, b, d), o3 = turn(c, d, a), o4 = turn(c, d, b);
    if (o1 * o2 < 0 && o3 * o4 < 0) return true;
    return (o1 == 0 && between(a, b, c)) || (o2 == 0 && between(a, b, d)) || (o3 == 0 && between(c, d, a)) ||
           (o4 == 0 && between(c, d, b));
  }
  bool apart(std::uint32_t node, std::uint32_t edge) const {
    return node == 0 || !meet(s.nodes[node].edge, edge);
  }

  // ---- The pieces: the monotone polygons' funnels, cut as their corners come. ----

  bool triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    if (made + 2 >= n || !spend(1)) return made + 2 >= n ? fault() : false;
    ++made;
    out.insert(out.end(), {corner(a), corner(b), corner(c)});
    return true;
  }
  bool checked_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return turn(at(a), at(b), at(c)) > 0 ? triangle(a, b, c) : fault();
  }

  // Joins w, on the side opposite the piece's corners (or at its top, closing it), to each of them.
  // Where w lies in line with two of them it sees no further: the rest is cut from the bottom,
  // which sees them all then.
  bool fan(const SweepPiece& piece, std::uint32_t w) {
    if (piece.next == NONE) return true;
    const bool left = piece.side == LEFT;
    std::uint32_t a = piece.top, e = piece.next;
    for (;;) {
      const int t = left ? turn(at(e), at(w), at(a)) : turn(at(w), at(e), at(a));
      if (t < 0) return fault();
      if (t == 0) break;
      if (!(left ? triangle(e, w, a) : triangle(w, e, a))) return false;
      if (e == piece.bottom) return true;
      a = e, e = link(e);
    }
    const std::uint32_t b = piece.bottom;
    if (!(left ? checked_triangle(b, w, a) : checked_triangle(w, b, a))) return false;
    for (; e != b; a = e, e = link(e))
      if (!(left ? checked_triangle(b, a, e) : checked_triangle(b, e, a))) return false;
    return true;
  }

  // Adds w, on side `at_side` of the piece: joined to each corner across the piece from the far
  // side, or cutting off the corners of its own side that turn towards the piece (strictly: a
  // corner in line stays, for the far side to reach).
  bool extend(SweepPiece& piece, std::uint32_t w, std::uint8_t at_side) {
    const std::uint32_t top = piece.top;
    if (piece.next == NONE || at_side != piece.side) {
      if (!fan(piece, w)) return false;
      piece = {w, top, top, at_side};
      return true;
    }
    std::uint32_t t = top, e = piece.next;
    for (;;) {
      const bool right = at_side == RIGHT;
      if (turn(at(right ? e : w), at(t), at(right ? w : e)) <= 0) break;
      if (!(right ? triangle(e, t, w) : triangle(w, t, e))) return false;
      t = e;
      if (e == piece.bottom) {
        e = NONE;
        break;
      }
      e = link(e);
    }
    if (e == NONE) {
      piece = {w, t, t, at_side};
    } else {
      set_link(t, e);
      piece = {w, t, piece.bottom, at_side};
    }
    return true;
  }

  std::uint32_t new_span(const SweepPiece& piece) {
    std::uint32_t i;
    if (free_span != NONE) {
      i = std::exchange(free_span, s.spans[free_span].left.top);
    } else {
      i = static_cast<std::uint32_t>(s.spans.size());
      s.spans.emplace_back();
    }
    s.spans[i] = {piece, {NONE, NONE, NONE, LEFT}};
    return i;
  }
  void drop_span(std::uint32_t i) {
    s.spans[i].left.top = std::exchange(free_span, i);
  }
  bool merged(std::uint32_t span) const { return s.spans[span].right.top != NONE; }
  // The span's one piece once w joins it on `at_side`; a merge corner's other piece ends at w.
  bool join(std::uint32_t span, std::uint32_t w, std::uint8_t at_side) {
    SweepSpan& sp = s.spans[span];
    if (merged(span)) {
      if (!fan(at_side == LEFT ? sp.left : sp.right, w)) return false;
      if (at_side == LEFT) sp.left = sp.right;
      sp.right.top = NONE;
    }
    return extend(sp.left, w, at_side);
  }
  // The span's piece that w (a merge corner) takes on as its left piece (w on its right, `at_side`
  // RIGHT) or its right piece.
  bool take(std::uint32_t span, std::uint32_t w, std::uint8_t at_side, SweepPiece& piece) {
    if (!join(span, w, at_side)) return false;
    piece = s.spans[span].left;
    return true;
  }

  // ---- The events. ----

  bool event(std::uint32_t r) {
    if (!spend(1)) return false;
    const std::uint32_t x = corner(r), p = x == 0 ? n - 1 : x - 1;
    const Place here = plane.at(x), from = plane.at(p), to = plane.at(after(x));
    const bool from_below = before(from, here), to_below = before(to, here);
    // Edge p runs from p to x, edge x from x on; one that runs down the plane bounds a span on its right.
    if (!from_below && !to_below) {
      const int t = turn(from, here, to);
      if (t == 0) return fault();
      const auto [left, right] = locate(here);
      if (!ok()) return false;
      const std::uint32_t left_span = left ? s.nodes[left].span : NONE, right_span = right ? s.nodes[right].span : NONE;
      if (t > 0) {
        // A start: a new span between edge p (left) and edge x.
        if (left_span != NONE || (right && right_span == NONE)) return fault();
        if (!apart(left, p) || !apart(right, x)) return fault();
        add(p, new_span({r, NONE, r, LEFT}));
        add(x, NONE);
        return ok();
      }
      // A split, inside the span on its left: edge x bounds its left part, edge p starts its right.
      if (left_span == NONE || !right || right_span != NONE) return fault();
      if (!apart(left, x) || !apart(right, p)) return fault();
      SweepSpan& sp = s.spans[left_span];
      SweepPiece lp, rp;
      if (merged(left_span)) {
        lp = sp.left, rp = sp.right;
        if (!extend(lp, r, RIGHT) || !extend(rp, r, LEFT)) return false;
      } else {
        const SweepPiece piece = sp.left;
        const std::uint32_t h = piece.top;
        // The diagonal to the piece's top leaves its corners on the side they lie on.
        lp = rp = piece;
        if (piece.next == NONE || piece.side == RIGHT) {
          rp = {r, h, h, LEFT};
          if (!extend(lp, r, RIGHT)) return false;
        } else {
          lp = {r, h, h, RIGHT};
          if (!extend(rp, r, LEFT)) return false;
        }
      }
      s.spans[left_span] = {lp, {NONE, NONE, NONE, LEFT}};
      add(x, NONE);
      add(p, new_span(rp));
      return ok();
    }
    if (from_below && to_below) {
      const int t = turn(from, here, to);
      if (t == 0) return fault();
      const std::uint32_t gone_right = remove(p), span = remove(x);
      if (!ok()) return false;
      if (gone_right != NONE || span == NONE) return fault();
      const auto [left, right] = locate(here);
      if (!ok()) return false;
      if (left && right && meet(s.nodes[left].edge, s.nodes[right].edge)) return fault();
      const std::uint32_t left_span = left ? s.nodes[left].span : NONE, right_span = right ? s.nodes[right].span : NONE;
      if (t > 0) {
        // An end: the span closes at x.
        if (left_span != NONE || (right && right_span == NONE)) return fault();
        if (merged(span) && !fan(s.spans[span].right, r)) return false;
        if (!fan(s.spans[span].left, r)) return false;
        drop_span(span);
        return true;
      }
      // A merge: the span on the left and this one become one, topped by x from both.
      if (left_span == NONE || !right || right_span != NONE) return fault();
      SweepPiece lp, rp;
      if (!take(left_span, r, RIGHT, lp) || !take(span, r, LEFT, rp)) return false;
      s.spans[left_span] = {lp, rp};
      drop_span(span);
      return true;
    }
    // A corner on one side of a span: its edge above takes the place of its edge below.
    const bool on_left = to_below;
    const std::uint32_t gone = on_left ? x : p, coming = on_left ? p : x;
    const auto [left, right, gone_span] = replace(gone, coming);
    if (!ok()) return false;
    if ((gone_span != NONE) != on_left) return fault();
    const std::uint32_t left_span = left ? s.nodes[left].span : NONE, right_span = right ? s.nodes[right].span : NONE;
    if (on_left ? (left_span != NONE || !right || right_span != NONE) : (left_span == NONE || (right && right_span == NONE)))
      return fault();
    if (!apart(left, coming) || !apart(right, coming)) return fault();
    return join(on_left ? gone_span : left_span, r, on_left ? LEFT : RIGHT);
  }

  int run() {
    s.events.resize(n);
    for (std::uint32_t c = 0; c < n; ++c) {
      const Place p = plane.at(c);
      if (!(std::abs(p.u) <= LARGEST && std::abs(p.v) <= LARGEST)) return 0;
      s.events[c] = c;
    }
    if (!sort_events(0, n, true, true)) return result;
    for (std::uint64_t& e : s.events) e = static_cast<std::uint32_t>(e);
    s.nodes.assign(1, {NONE, 0, 0, NONE});
    s.levels.assign(1, 0);
    s.spans.clear();
    for (std::uint32_t r = 0; r < n; ++r)
      if (!event(r)) return result;
    return made + 2 == n && root == 0 ? 1 : 0;
  }
};

}  // namespace polygon_sweep

int sweep_fill(const Plane& plane, std::size_t n, std::vector<std::uint32_t>& out, PolygonSweep& sweep,
               std::uint64_t& work_left) {
  if (n >= std::size_t{1} << 31) return -1;
  if (n < 3) return 0;
  const std::size_t before = out.size();
  polygon_sweep::Sweep run{plane, static_cast<std::uint32_t>(n), out, sweep, work_left};
  const int result = run.run();
  if (result != 1) out.resize(before);
  if (n > polygon_sweep::KEPT_CORNERS) sweep = {};
  return result;
}

}  // namespace unreal
