// Edits of component data the link makes from Blender: the mesh and instances of an instanced
// component, the points of a spline. Like every editor call, each one can be switched to fail.
#include <algorithm>
#include <set>

#include "headless/components.hpp"

namespace unreal {

namespace {
// A world-space transform is made relative to the component's current world transform; a
// component-space one passes through unchanged.
Transform to_component(const SceneComponent& c, const Transform& t, bool world_space) {
  return world_space ? t.get_relative_transform(c.get_world_transform()) : t;
}
}  // namespace

bool StaticMeshComponent::set_static_mesh(const Ref<StaticMesh>& mesh) {
  // check_call runs first, so a switched-off call raises and leaves the mesh as it was; otherwise
  // the result is true.
  check_call(*this, "set_static_mesh");
  static_mesh = mesh;
  return true;
}

bool InstancedStaticMeshComponent::batch_update_instances_transforms(int start, const std::vector<Transform>& transforms,
                                                                     bool world_space, bool, bool) {
  check_call(*this, "batch_update_instances_transforms");
  // The end is summed in long long so a large start cannot overflow int; e.g. start 3 with two
  // transforms gives end 5, which needs at least five instances.
  const long long end = static_cast<long long>(start) + static_cast<long long>(transforms.size());
  // The range is checked as a whole before any write, so a false answer means no instance changed.
  if (start < 0 || end > get_instance_count()) return false;
  for (std::size_t i = 0; i < transforms.size(); ++i)
    instances[static_cast<std::size_t>(start) + i] = to_component(*this, transforms[i], world_space);
  return true;
}

bool InstancedStaticMeshComponent::update_instance_transform(int index, const Transform& t, bool world_space, bool,
                                                             bool) {
  check_call(*this, "update_instance_transform");
  // An out-of-range index writes nothing.
  if (index < 0 || index >= get_instance_count()) return false;
  instances[static_cast<std::size_t>(index)] = to_component(*this, t, world_space);
  return true;
}

std::vector<int> InstancedStaticMeshComponent::add_instances(const std::vector<Transform>& transforms,
                                                             bool should_return_indices, bool world_space, bool) {
  check_call(*this, "add_instances");
  std::vector<int> out;
  instances.reserve(instances.size() + transforms.size());
  for (const Transform& t : transforms) {
    // The count before the push is the new instance's index, e.g. three existing instances plus
    // two added gives [3, 4]; an empty list adds nothing and answers empty.
    if (should_return_indices) out.push_back(get_instance_count());
    instances.push_back(to_component(*this, t, world_space));
  }
  return out;
}

bool InstancedStaticMeshComponent::remove_instances(const std::vector<int>& indices) {
  check_call(*this, "remove_instances");
  const int n = get_instance_count();
  // The set sorts greatest first and drops duplicates, so {1, 1} removes one instance, not two.
  std::set<int, std::greater<>> doomed;
  bool all_valid = true;
  for (int i : indices) {
    // Invalid indices are skipped, not fatal: with three instances, {1, 5} still removes instance
    // 1 and answers false.
    if (i >= 0 && i < n)
      doomed.insert(i);
    else
      all_valid = false;
  }
  // From the back, so that every index still names the instance it named before the call.
  for (int i : doomed) instances.erase(instances.begin() + i);
  return all_valid;
}

void InstancedStaticMeshComponent::clear_instances() {
  check_call(*this, "clear_instances");
  instances.clear();
}

// --- splines ------------------------------------------------------------------------------------

namespace {
SplinePoint* point_or_null(std::vector<SplinePoint>& pts, int i) {
  // Out of range answers null, and the editing callers then change nothing.
  return i >= 0 && i < static_cast<int>(pts.size()) ? &pts[static_cast<std::size_t>(i)] : nullptr;
}
}  // namespace

void SplineComponent::clear_spline_points(bool update) {
  check_call(*this, "clear_spline_points");
  points.clear();
  // rebuilds only counts curve rebuilds; with update false the points change but the counter does
  // not.
  if (update) ++rebuilds;
}

void SplineComponent::add_spline_point(const Vector& position, SplineCoordinateSpace space, bool update) {
  check_call(*this, "add_spline_point");
  SplinePoint p;
  // A world position is turned into component space by taking it relative to the component's world
  // transform and keeping the translation.
  p.position = space == SplineCoordinateSpace::WORLD
                   ? Transform(position, Quat()).get_relative_transform(get_world_transform()).translation
                   : position;
  points.push_back(p);
  if (update) ++rebuilds;
}

void SplineComponent::set_spline_point_type(int i, SplinePointType type, bool update) {
  check_call(*this, "set_spline_point_type");
  // An index out of range changes no point, yet the rebuild is still counted when update is true.
  if (SplinePoint* p = point_or_null(points, i)) p->type = static_cast<int>(type);
  if (update) ++rebuilds;
}

void SplineComponent::set_tangents_at_spline_point(int i, const Vector& arrive, const Vector& leave,
                                                   SplineCoordinateSpace space, bool update) {
  check_call(*this, "set_tangents_at_spline_point");
  // The inverse of the getters' world conversion: unrotate, then divide by the world scale;
  // translation is left out because tangents are directions.
  auto local = [&](const Vector& v) {
    if (space == SplineCoordinateSpace::LOCAL) return v;
    const Transform w = get_world_transform();
    const Vector r = w.rotation.unrotate_vector(v);
    return Vector(r.x / w.scale3d.x, r.y / w.scale3d.y, r.z / w.scale3d.z);
  };
  if (SplinePoint* p = point_or_null(points, i)) {
    p->arrive_tangent = local(arrive);
    p->leave_tangent = local(leave);
  }
  if (update) ++rebuilds;
}

void SplineComponent::set_closed_loop(bool closed, bool update) {
  check_call(*this, "set_closed_loop");
  closed_loop = closed;
  if (update) ++rebuilds;
}

void SplineComponent::update_spline() {
  check_call(*this, "update_spline");
  // Unlike the edits, this counts a rebuild unconditionally.
  ++rebuilds;
}

void SplineComponent::set_override_construction_script(bool v) {
  check_call(*this, "set_override_construction_script");
  override_construction_script = v;
}

}  // namespace unreal
