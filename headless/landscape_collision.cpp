/*
 * Height-field collision of one landscape component. It answers surface heights from the owning
 * landscape's merged heights inside the render component's world box. It also gathers boxes marked
 * for foliage snapping until rebuild_collision, which drops them and, unless the snapping mode is
 * 0, moves the foliage based on this component onto the surface.
 */
#include "headless/landscape_collision.hpp"

#include "headless/editor.hpp"
#include "headless/foliage.hpp"
#include "headless/landscape.hpp"
#include "headless/world.hpp"

namespace unreal {

std::optional<double> LandscapeHeightfieldCollisionComponent::surface_z(double x, double y) const {
  const LandscapeComponent* rc = render_component.get();
  if (!rc) return std::nullopt;
  // The world box is the render component's local bounds moved by its world transform; only x and
  // y are tested, and points on an edge count as inside.
  const Box b = rc->local_bounds().transformed(rc->get_world_transform());
  if (!b.is_valid() || x < b.min.x || x > b.max.x || y < b.min.y || y > b.max.y) return std::nullopt;
  // The landscape's heights where it has them; a component without height data is flat at its top.
  const auto* proxy = dynamic_cast<const LandscapeProxy*>(get_owner());
  const Landscape* land = proxy ? proxy->get_landscape_actor().get() : nullptr;
  if (land && land->grid.size_x > 0) return land->get_height_at_location(x, y);
  // Without an owning landscape, or with an empty grid, the component is flat at the top of its
  // world box.
  return b.max.z;
}

Box LandscapeHeightfieldCollisionComponent::local_bounds() const {
  const LandscapeComponent* rc = render_component.get();
  return rc ? rc->local_bounds() : Box();
}

void LandscapeHeightfieldCollisionComponent::mark_area_for_snap_foliage_instances(const Box& world_box) {
  snap_areas.push_back(world_box);
}

void LandscapeHeightfieldCollisionComponent::snap_foliage_instances(const Box& box) {
  const Actor* owner = get_owner();
  World* world = owner ? owner->get_world() : nullptr;
  if (!world) return;
  for (const Ref<Actor>& a : world->get_actors()) {
    auto ifa = a.cast<InstancedFoliageActor>();
    if (ifa.expired()) continue;
    for (auto& info : ifa->foliage_infos) {
      if (!foliage_info(*ifa, info.type.get())) continue;
      bool moved = false;
      for (FoliageInstance& inst : info.instances) {
        // Only instances based on this component move; a point outside the box or without a
        // surface keeps its location.
        if (inst.base_component.get() != this) continue;
        const Vector& p = inst.location;
        if (p.x < box.min.x || p.x > box.max.x || p.y < box.min.y || p.y > box.max.y) continue;
        const auto z = surface_z(p.x, p.y);
        if (!z) continue;
        // modify is called once per foliage info, just before its first change, so the actor is
        // recorded before anything moves.
        if (!moved) ifa->modify();
        inst.location.z = *z + inst.z_offset;
        moved = true;
      }
      if (moved) foliage_refresh(*ifa, info);
    }
  }
}

void LandscapeHeightfieldCollisionComponent::rebuild_collision() {
  std::vector<Box> areas;
  // The marks are taken out before the mode check, so with mode 0 they are thrown away and not
  // kept for a later rebuild.
  areas.swap(snap_areas);
  if (editor().landscape_settings.foliage_snapping_mode == 0) return;
  for (const Box& b : areas) snap_foliage_instances(b);
}

UNREAL_DEFINE_CLASS(LandscapeHeightfieldCollisionComponent)

}  // namespace unreal
