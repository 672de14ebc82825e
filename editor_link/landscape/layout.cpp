/*
 * Derives the loaded layout of a landscape from its components' section bases. _land_parts gathers
 * the landscape and every proxy that belongs to it. _land_layout collects the (x, y) section bases
 * and takes the component size as the smallest step between distinct bases on either axis. With a
 * single cell, that size comes from a part's bounds instead. The extent then runs from the
 * smallest base to the largest base plus one component size.
 */
#include "editor_link/landscape/layout.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "editor_link/scene/editor_access.hpp"
#include "headless/actor.hpp"

namespace corvane_editor {

using corvane::Json;

// Serialised as {"ext": [x0, y0, x1, y1], "cs": cs, "bases": [[x, y], ...]}.
Json TerrainLayout::to_json() const {
  Json b = Json::array();
  for (const auto& p : bases) b.push_back(Json::array({p[0], p[1]}));
  return Json{{"ext", Json::array({ext[0], ext[1], ext[2], ext[3]})}, {"cs", cs}, {"bases", std::move(b)}};
}

// Keeps the landscape actor itself and each proxy whose landscape actor is it; actors that are not
// proxies are skipped.
std::vector<ActorRef> _land_parts(const ActorRef& land) {
  std::vector<ActorRef> parts;
  const unreal::Actor* self = land.get();
  for (const ActorRef& a : _eas().get_all_level_actors()) {
    auto proxy = a.cast<unreal::LandscapeProxy>();
    if (proxy.expired()) continue;
    try {
      if (a.get() == self || proxy->get_landscape_actor().get() == self) parts.push_back(a);
    } catch (const corvane::Error&) {
      // A part that cannot say which landscape it belongs to is left out.
    }
  }
  return parts;
}

namespace {

// The smallest positive step between distinct values of one axis, folded into `cs` (0: none yet).
void fold_step(std::vector<long long> values, long long& cs) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  for (std::size_t i = 1; i < values.size(); ++i) {
    const long long d = values[i] - values[i - 1];
    cs = cs == 0 ? d : std::min(cs, d);
  }
}

// Rounds halves to the even neighbour; values beyond what a long long holds are clamped.
long long round_half_even(double v) {
  const double r = std::nearbyint(v);
  // The negated test also catches NaN, which is clamped like an overflow.
  if (!(r < 9.0e18)) return 9'000'000'000'000'000'000LL;
  return static_cast<long long>(r);
}

}  // namespace

std::optional<TerrainLayout> _land_layout(const ActorRef& land, const std::optional<std::vector<ActorRef>>& parts_in) {
  const std::vector<ActorRef> parts = parts_in ? *parts_in : _land_parts(land);
  std::vector<std::array<long long, 2>> pairs;
  for (const ActorRef& part : parts)
    for (const auto& c : part->get_components_by_class(unreal::LandscapeComponent::static_class()))
      pairs.push_back({static_cast<long long>(c->get_editor_property<int>("section_base_x")),
                       static_cast<long long>(c->get_editor_property<int>("section_base_y"))});
  if (pairs.empty()) return std::nullopt;

  // The step is folded across both axes into one size; for example, bases (0,0), (63,0), (0,63)
  // and (63,63) give 63.
  long long cs = 0;
  for (int axis = 0; axis < 2; ++axis) {
    std::vector<long long> v;
    for (const auto& p : pairs) v.push_back(p[static_cast<std::size_t>(axis)]);
    fold_step(std::move(v), cs);
  }
  // cs stays 0 when each axis has one distinct base; the size is then the part's full bounds width
  // over the x scale, with the scale floored at 1e-6 to avoid division by zero. For example,
  // half.x = 3150 at scale 100 gives 63.
  if (cs == 0) {
    // One loaded cell: the component size comes from the first part that has components.
    for (const ActorRef& part : parts) {
      if (part->get_components_by_class(unreal::LandscapeComponent::static_class()).empty()) continue;
      const auto [origin, half] = part->get_actor_bounds(false);
      double sx = land->get_actor_scale3d().x;
      if (sx < 1e-6) sx = 1e-6;
      cs = std::max(1LL, round_half_even(2.0 * half.x / sx));
      break;
    }
  }

  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  TerrainLayout lay;
  lay.cs = cs;
  long long x0 = pairs[0][0], y0 = pairs[0][1], x1 = x0, y1 = y0;
  for (const auto& p : pairs) {
    x0 = std::min(x0, p[0]);
    y0 = std::min(y0, p[1]);
    x1 = std::max(x1, p[0]);
    y1 = std::max(y1, p[1]);
  }
  // The upper bound is exclusive: bases at x = 0 and 63 with cs = 63 give x from 0 to 126.
  lay.ext = {x0, y0, x1 + cs, y1 + cs};
  // The bases are stored sorted and without duplicates.
  lay.bases = std::move(pairs);
  return lay;
}

}  // namespace corvane_editor
