#pragma once
// The collision of a landscape: one height-field collision component per landscape component,
// with the engine's foliage snapping onto its surface.
#include <optional>
#include <vector>

#include "headless/components.hpp"

namespace unreal {

class LandscapeHeightfieldCollisionComponent : public PrimitiveComponent {
  UNREAL_OBJECT(LandscapeHeightfieldCollisionComponent, PrimitiveComponent)
 public:
  Ref<LandscapeComponent> render_component;
  // Boxes marked for snapping at the next collision rebuild.
  std::vector<Box> snap_areas;

  // The world height of the surface at (x, y), or nothing outside this component.
  std::optional<double> surface_z(double x, double y) const;
  Box local_bounds() const override;

  void mark_area_for_snap_foliage_instances(const Box& world_box);
  // Moves the foliage attached to this component whose location lies within the box (in x and y)
  // onto the surface now, keeping each instance's Z offset.
  void snap_foliage_instances(const Box& world_box);
  // After a height edit: snaps the marked areas as the project's snapping mode allows, then forgets them.
  void rebuild_collision();
};

}  // namespace unreal
