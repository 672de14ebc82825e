/*
 * Collects every hit of a segment as a fraction t along it, from each live actor that is not in
 * `ignore`, checking each of its colliding primitive components whose object-type bit is set. The
 * hits are then ordered by t. A landscape collision component is tested only on a vertical
 * segment, against its surface height below the start point. Instanced meshes test each instance's
 * transformed mesh box, and other static meshes their world bounds, through enter_box.
 */
#include "headless/traces.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "headless/landscape_collision.hpp"
#include "headless/world.hpp"

namespace unreal {

namespace {

// Where the segment enters the box, as a fraction of the segment, or nothing when it misses.
std::optional<double> enter_box(const Vector& a, const Vector& b, const Box& box) {
  if (!box.is_valid()) return std::nullopt;
  double t0 = 0.0, t1 = 1.0;
  for (int i = 0; i < 3; ++i) {
    const double d = b[i] - a[i];
    // The segment runs parallel to this axis, so it hits only if its start already lies between
    // the box's faces.
    if (std::abs(d) < 1e-12) {
      if (a[i] < box.min[i] || a[i] > box.max[i]) return std::nullopt;
      continue;
    }
    // Entry and exit fractions for this axis; with a.x=0, b.x=10 and the box spanning x 2..4,
    // lo=0.2 and hi=0.4.
    double lo = (box.min[i] - a[i]) / d, hi = (box.max[i] - a[i]) / d;
    if (lo > hi) std::swap(lo, hi);
    t0 = std::max(t0, lo);
    t1 = std::min(t1, hi);
    if (t0 > t1) return std::nullopt;
  }
  // This is 0 when the start lies inside the box.
  return t0;
}

}  // namespace

std::vector<HitResult> line_trace_multi_by_object_type(const World& world, const Vector& start, const Vector& end,
                                                        unsigned object_types, const std::vector<const Actor*>& ignore) {
  std::vector<std::pair<double, HitResult>> hits;
  const Vector d = end - start;
  const bool vertical = std::abs(d.x) < 1e-9 && std::abs(d.y) < 1e-9 && std::abs(d.z) > 0;
  for (const Ref<Actor>& a : world.get_actors()) {
    const Actor* actor = a.get();
    if (!actor || actor->is_actor_being_destroyed()) continue;
    if (std::find(ignore.begin(), ignore.end(), actor) != ignore.end()) continue;
    for (const Ref<PrimitiveComponent>& c : actor->get_components<PrimitiveComponent>()) {
      const PrimitiveComponent* pc = c.get();
      // Bit n of the mask selects object type n, so ALL_STATIC_OBJECTS (1) keeps only type 0.
      if (!pc || !pc->collision_enabled || !(object_types & (1u << pc->collision_object_type))) continue;
      auto add = [&](double t) { hits.push_back({t, HitResult{c, start + d * t}}); };
      if (auto* lc = dynamic_cast<const LandscapeHeightfieldCollisionComponent*>(pc)) {
        if (!vertical) continue;
        const auto z = lc->surface_z(start.x, start.y);
        if (!z) continue;
        // With start.z=100, end.z=-100 and the surface at 20, t=(20-100)/-200=0.4.
        const double t = (*z - start.z) / d.z;
        if (t >= 0.0 && t <= 1.0) add(t);
      } else if (auto* ism = dynamic_cast<const InstancedStaticMeshComponent*>(pc)) {
        const Box local = ism->static_mesh.expired() ? Box() : ism->static_mesh->get_bounding_box();
        for (int i = 0; i < ism->get_instance_count(); ++i)
          if (auto t = enter_box(start, end, local.transformed(*ism->get_instance_transform(i, true)))) add(*t);
      } else if (dynamic_cast<const StaticMeshComponent*>(pc)) {
        if (auto t = enter_box(start, end, pc->local_bounds().transformed(pc->get_world_transform()))) add(*t);
      }
    }
  }
  // A stable sort keeps actor and component order among hits at the same t.
  std::stable_sort(hits.begin(), hits.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<HitResult> out;
  for (auto& h : hits) out.push_back(std::move(h.second));
  return out;
}

}  // namespace unreal
