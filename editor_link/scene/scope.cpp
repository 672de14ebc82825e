/*
 * Decides whether an actor falls inside the scope stored in the shared state. _in_scope applies
 * the filters in order: a per-kind switch, the text-kind protocol gate, folder include and exclude
 * lists, then a distance test against a centre and radius. For terrain, the distance is taken to
 * the landscape's box from _land_box, which is cached per actor id.
 */
#include "editor_link/scene/scope.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/clock.hpp"
#include "editor_link/scene/editor_access.hpp"
#include "editor_link/scene/kinds.hpp"
#include "common/pyvalue.hpp"

namespace corvane_editor {

namespace {

// A cached land box older than this is rebuilt.
inline constexpr double LAND_BOX_TTL = 5.0;

// The scope's list under `key`, empty when missing.
std::vector<std::string> folder_list(const corvane::Json& scope, const char* key) {
  std::vector<std::string> out;
  auto it = scope.find(key);
  if (it == scope.end() || !it->is_array()) return out;
  for (const auto& p : *it)
    if (p.is_string()) out.push_back(p.get<std::string>());
  return out;
}

bool folder_matches(const std::string& f, const std::string& p) {
  // Folder "Props" matches "Props" and "Props/Rocks" but not "PropsOld", because the next
  // character must be '/'.
  return f == p || (f.size() > p.size() && f.compare(0, p.size(), p) == 0 && f[p.size()] == '/');
}

}  // namespace

bool _in_scope(const std::string& aid, const ActorRef& actor, const std::string& k) {
  const S& st = state();
  // A scope that is not a map is treated as empty, so no filter below applies apart from the text
  // gate.
  const corvane::Json& scope = st.scope.is_object() ? st.scope : corvane::Json::object();

  if (auto kinds = scope.find("kinds"); kinds != scope.end() && kinds->is_object()) {
    // Only a kind listed with a falsy value is left out; unlisted kinds stay in.
    if (auto e = kinds->find(k); e != kinds->end() && !corvane::truthy(*e)) return false;
  }

  // A missing client version counts as 1.
  if (k == "text" && st.client_ver.value_or(1) < 4) return false;

  const auto inc = folder_list(scope, "folders"), exc = folder_list(scope, "exclude");
  if (!inc.empty() || !exc.empty()) {
    const std::string f = _folder_of(actor);
    auto match = [&](const std::string& p) { return folder_matches(f, p); };
    // With an include list, the actor's folder must match one entry; the exclude check runs after,
    // so exclusion wins.
    if (!inc.empty() && std::none_of(inc.begin(), inc.end(), match)) return false;
    if (std::any_of(exc.begin(), exc.end(), match)) return false;
  }

  double r = 0.0;
  if (auto it = scope.find("radius"); it != scope.end() && it->is_number()) r = it->get<double>();
  auto center = scope.find("center");
  // No distance test when the radius is missing or not above zero, or when the centre has fewer
  // than three entries; a non-number among the first three raises.
  if (r > 0 && center != scope.end() && center->is_array() && center->size() >= 3) {
    double c[3];
    for (std::size_t i = 0; i < 3; ++i) {
      if (!(*center)[i].is_number()) throw corvane::Error("the scope's centre must be three numbers");
      c[i] = (*center)[i].get<double>();
    }
    double d2 = 0.0;
    if (k == "terrain") {
      auto [lo, hi] = _land_box(aid, actor);
      for (int i = 0; i < 3; ++i) {
        // Per axis, the gap from the centre to the box, zero inside it: with lo 0, hi 10 and
        // centre 15, d is 5.
        const double d = std::max({lo[i] - c[i], 0.0, c[i] - hi[i]});
        d2 += d * d;
      }
    } else {
      const unreal::Vector l = actor->get_actor_location();
      for (int i = 0; i < 3; ++i) d2 += (l[i] - c[i]) * (l[i] - c[i]);
    }
    // Squared distances are compared, so no square root is needed.
    if (d2 > r * r) return false;
  }
  return true;
}

std::pair<std::array<double, 3>, std::array<double, 3>> _land_box(const std::string& aid, const ActorRef& land) {
  auto& cache = state().land_box;
  const double now = corvane::clock::now();
  if (auto it = cache.find(aid); it != cache.end() && now - it->second.t < LAND_BOX_TTL)
    return {it->second.lo, it->second.hi};
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::array<double, 3> lo{inf, inf, inf}, hi{-inf, -inf, -inf};
  for (const ActorRef& part : _land_parts(land)) {
    auto [o, e] = part->get_actor_bounds(false);
    // A part whose x and y extents are both not positive (NaN included) adds nothing to the box.
    if (!(e.x > 0) && !(e.y > 0)) continue;  // no horizontal extent
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], o[i] - e[i]);
      hi[i] = std::max(hi[i], o[i] + e[i]);
    }
  }
  // When no part contributed, the box shrinks to the actor's location.
  if (lo[0] == inf) {
    const unreal::Vector l = land->get_actor_location();
    lo = hi = {l.x, l.y, l.z};
  }
  // The fallback point box is cached too, for the same time.
  cache[aid] = LandBox{now, lo, hi};
  return {lo, hi};
}

}  // namespace corvane_editor
