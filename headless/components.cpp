/*
 * Implements the component queries and registers the component classes with the properties the
 * scripting layer reads. Every guarded method calls check_call first, so a test can make any such
 * call raise EditorError by class or by object. World-space answers go through
 * get_world_transform, which composes relative transforms up the attachment chain on the owning
 * actor. Spline reads clamp indices and give zero values on an empty spline; the arc length
 * integrates each segment's cubic numerically.
 */
#include "headless/components.hpp"

#include <algorithm>
#include <cmath>

#include "headless/actor.hpp"
#include "headless/editor.hpp"

namespace unreal {

void check_call(const Object& o, std::string_view method) {
  // With no editor, or no switched-off calls, nothing is looked up.
  if (!has_editor() || editor().faults.none()) return;
  const Faults& f = editor().faults;
  auto failing = [&](const std::string& owner) { return f.is_failing(owner + "." + std::string(method)); };
  // The walk goes from the object's own class up through its parents: on a SplineComponent, a
  // switched-off "PrimitiveComponent.get_spline_length" raises
  // "PrimitiveComponent.get_spline_length failed".
  for (const Class* k = &o.get_class(); k; k = k->parent())
    if (failing(k->get_name())) throw EditorError(k->get_name() + "." + std::string(method) + " failed");
  // The per-object name is only checked after every class on the chain has passed.
  if (failing(o.get_name())) throw EditorError(o.get_name() + "." + std::string(method) + " failed");
}

bool SceneComponent::is_visible() const {
  check_call(*this, "is_visible");
  return visible;
}

std::optional<Transform> InstancedStaticMeshComponent::get_instance_transform(int index, bool world_space) const {
  check_call(*this, "get_instance_transform");
  if (index < 0 || index >= get_instance_count()) return std::nullopt;
  const Transform& t = instances[static_cast<std::size_t>(index)];
  // In world space the instance transform is applied first, then the component's world transform.
  return world_space ? t * get_world_transform() : t;
}

std::string to_string(SplinePointType t) {
  static const char* names[] = {"LINEAR", "CURVE", "CONSTANT", "CURVE_CLAMPED", "CURVE_CUSTOM_TANGENT"};
  const int v = static_cast<int>(t);
  // Values outside the five members print without a name, e.g. 7 gives "<SplinePointType: 7>".
  if (v < 0 || v > 4) return "<SplinePointType: " + std::to_string(v) + ">";
  return std::string("<SplinePointType.") + names[v] + ": " + std::to_string(v) + ">";
}

namespace {
// The point at a clamped index, or nothing when there are no points.
const SplinePoint* point_at(const std::vector<SplinePoint>& pts, int i) {
  if (pts.empty()) return nullptr;
  // With four points, index -3 reads point 0 and index 10 reads point 3.
  return &pts[static_cast<std::size_t>(std::clamp(i, 0, static_cast<int>(pts.size()) - 1))];
}
}  // namespace

int SplineComponent::get_number_of_spline_points() const {
  check_call(*this, "get_number_of_spline_points");
  return static_cast<int>(points.size());
}

Vector SplineComponent::get_location_at_spline_point(int i, SplineCoordinateSpace space) const {
  check_call(*this, "get_location_at_spline_point");
  const SplinePoint* p = point_at(points, i);
  // An empty spline answers the zero vector.
  if (!p) return {};
  return space == SplineCoordinateSpace::WORLD ? get_world_transform().transform_position(p->position) : p->position;
}

namespace {
Vector tangent_in(const SceneComponent& c, const Vector& v, SplineCoordinateSpace space) {
  if (space == SplineCoordinateSpace::LOCAL) return v;
  const Transform w = c.get_world_transform();
  // Tangents are directions: scaled by the world scale, then rotated, with no translation.
  return w.rotation.rotate_vector(v * w.scale3d);
}
}  // namespace

Vector SplineComponent::get_arrive_tangent_at_spline_point(int i, SplineCoordinateSpace space) const {
  check_call(*this, "get_arrive_tangent_at_spline_point");
  const SplinePoint* p = point_at(points, i);
  return p ? tangent_in(*this, p->arrive_tangent, space) : Vector();
}

Vector SplineComponent::get_leave_tangent_at_spline_point(int i, SplineCoordinateSpace space) const {
  check_call(*this, "get_leave_tangent_at_spline_point");
  const SplinePoint* p = point_at(points, i);
  return p ? tangent_in(*this, p->leave_tangent, space) : Vector();
}

SplinePointType SplineComponent::get_spline_point_type(int i) const {
  check_call(*this, "get_spline_point_type");
  const SplinePoint* p = point_at(points, i);
  // An empty spline answers CURVE, the same type a new SplinePoint carries.
  return p ? static_cast<SplinePointType>(p->type) : SplinePointType::CURVE;
}

bool SplineComponent::is_closed_loop() const {
  check_call(*this, "is_closed_loop");
  return closed_loop;
}

double SplineComponent::get_spline_length() const {
  check_call(*this, "get_spline_length");
  const std::size_t n = points.size();
  // Fewer than two points make no segment, so the length is 0.
  if (n < 2) return 0.0;
  // Only the world scale enters the length, since rotation and translation keep distances.
  const Vector s = get_world_transform().scale3d;
  // Five-point Gauss-Legendre over each quarter of a segment: exact enough for editor units.
  static const double xs[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831, 0.9061798459386640};
  static const double ws[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889, 0.4786286704993665,
                               0.2369268850561891};
  double total = 0.0;
  // A closed loop adds a segment from the last point back to the first via the modulo below: three
  // closed points give segments 0-1, 1-2 and 2-0.
  const std::size_t segments = closed_loop ? n : n - 1;
  for (std::size_t i = 0; i < segments; ++i) {
    const SplinePoint& a = points[i];
    const SplinePoint& b = points[(i + 1) % n];
    const auto type = static_cast<SplinePointType>(a.type);
    if (type == SplinePointType::CONSTANT) continue;
    if (type == SplinePointType::LINEAR) {
      // A linear segment from (0,0,0) to (100,0,0) under scale (2,1,1) adds 200.
      total += ((b.position - a.position) * s).length();
      continue;
    }
    const Vector p0 = a.position, t0 = a.leave_tangent, p1 = b.position, t1 = b.arrive_tangent;
    // The speed is the length of the derivative of the cubic Hermite curve through both positions
    // and tangents, scaled to world units.
    auto speed = [&](double t) {
      const Vector d = p0 * (6 * t * t - 6 * t) + t0 * (3 * t * t - 4 * t + 1) + p1 * (-6 * t * t + 6 * t) +
                       t1 * (3 * t * t - 2 * t);
      return (d * s).length();
    };
    // Each quarter [lo, lo+0.25] maps the nodes from [-1, 1] by centre lo+0.125 and half-width
    // 0.125; the weights sum to 2, so a constant speed c adds c*0.25 per quarter and c per
    // segment.
    for (int q = 0; q < 4; ++q) {
      const double lo = q * 0.25, half = 0.125;
      for (int k = 0; k < 5; ++k) total += ws[k] * half * speed(lo + half + half * xs[k]);
    }
  }
  return total;
}

std::string ActorComponent::get_path_name() const {
  // An owned component named Mesh gets its owner's path followed by ".Mesh"; an unowned one is
  // named only by itself.
  return owner_ ? owner_->get_path_name() + "." + name_ : name_;
}

Transform SceneComponent::get_world_transform() const {
  // The walk starts from the component's own relative transform; a root's relative transform
  // already stands in world space.
  Transform t = relative;
  const Actor* owner = get_owner();
  std::string parent = attach_parent;
  // Walk up the attachment chain on the same actor (bounded, in case of a cycle).
  for (int guard = 0; owner && !parent.empty() && guard < 64; ++guard) {
    // The parent is found by name on the same actor; a missing one ends the walk as if the current
    // component were the root.
    auto p = owner->find_component<SceneComponent>(parent);
    if (p.expired()) break;
    // Child first, then parent: a child at relative (10,0,0) under an unrotated parent at (0,5,0)
    // ends at (10,5,0).
    t = t * p->relative;
    parent = p->attach_parent;
  }
  return t;
}

Box StaticMeshComponent::local_bounds() const {
  // Without a mesh the box stays default-constructed.
  if (const StaticMesh* m = static_mesh.get()) return m->bounds;
  return {};
}

Box InstancedStaticMeshComponent::local_bounds() const {
  Box b;
  // The mesh box is moved into each instance and merged; with no instances the result stays
  // default-constructed.
  const Box mesh = StaticMeshComponent::local_bounds();
  for (auto& i : instances) b.add(mesh.transformed(i));
  return b;
}

Box SplineComponent::local_bounds() const {
  Box b;
  // Only control-point positions enter the box; tangents do not.
  for (auto& p : points) b.add(p.position);
  return b;
}

Box SkeletalMeshComponent::local_bounds() const {
  if (const SkeletalMesh* m = skeletal_mesh_asset.get()) return m->bounds;
  return {};
}

Color::Color(long long r_, long long g_, long long b_, long long a_) {
  // The channels are checked as long long before narrowing, so 300 or a value beyond int is
  // refused rather than wrapped, and nothing is assigned when one fails.
  for (long long v : {r_, g_, b_, a_})
    if (v < 0 || v > 255) throw EditorError("a colour channel must lie in 0-255, not " + std::to_string(v));
  r = static_cast<int>(r_);
  g = static_cast<int>(g_);
  b = static_cast<int>(b_);
  a = static_cast<int>(a_);
}

std::string to_string(LightUnits u) {
  switch (u) {
    case LightUnits::UNITLESS: return "<LightUnits.UNITLESS: 0>";
    case LightUnits::CANDELAS: return "<LightUnits.CANDELAS: 1>";
    case LightUnits::LUMENS: return "<LightUnits.LUMENS: 2>";
    case LightUnits::EV: return "<LightUnits.EV: 3>";
    case LightUnits::NITS: return "<LightUnits.NITS: 4>";
  }
  // A value outside the five enumerators falls through to the bare "<LightUnits>".
  return "<LightUnits>";
}

std::string to_string(HorizTextAligment v) {
  switch (v) {
    case HorizTextAligment::EHTA_LEFT: return "<HorizTextAligment.EHTA_LEFT: 0>";
    case HorizTextAligment::EHTA_CENTER: return "<HorizTextAligment.EHTA_CENTER: 1>";
    case HorizTextAligment::EHTA_RIGHT: return "<HorizTextAligment.EHTA_RIGHT: 2>";
  }
  // As with LightUnits, an out-of-range value prints only the type name.
  return "<HorizTextAligment>";
}

std::string to_string(VerticalTextAligment v) {
  switch (v) {
    case VerticalTextAligment::EVRTA_TEXT_TOP: return "<VerticalTextAligment.EVRTA_TEXT_TOP: 0>";
    case VerticalTextAligment::EVRTA_TEXT_CENTER: return "<VerticalTextAligment.EVRTA_TEXT_CENTER: 1>";
    case VerticalTextAligment::EVRTA_TEXT_BOTTOM: return "<VerticalTextAligment.EVRTA_TEXT_BOTTOM: 2>";
    case VerticalTextAligment::EVRTA_QUAD_TOP: return "<VerticalTextAligment.EVRTA_QUAD_TOP: 3>";
  }
  // Same fallback for an out-of-range vertical alignment.
  return "<VerticalTextAligment>";
}

// --- class descriptors ------------------------------------------------------------------------

UNREAL_DEFINE_CLASS(ActorComponent, k.def("creation_method", &ActorComponent::creation_method)
                                         .def("component_tags", &ActorComponent::component_tags))
UNREAL_DEFINE_CLASS(SceneComponent,
           k.def("visible", &SceneComponent::visible)
               .def_get<SceneComponent>("relative_location", [](const SceneComponent& c) { return c.relative.translation; })
               .def_get<SceneComponent>("relative_rotation", [](const SceneComponent& c) { return c.relative.rotator(); })
               .def_get<SceneComponent>("relative_scale3d", [](const SceneComponent& c) { return c.relative.scale3d; })
               .def("mobility", &SceneComponent::mobility))
UNREAL_DEFINE_CLASS(PrimitiveComponent, k.def("body_instance", &PrimitiveComponent::body_instance))
UNREAL_DEFINE_CLASS(StaticMeshComponent,
           k.def("static_mesh", &StaticMeshComponent::static_mesh)
               .def("override_materials", &StaticMeshComponent::override_materials))
UNREAL_DEFINE_CLASS(InstancedStaticMeshComponent, (void)0)
UNREAL_DEFINE_CLASS(HierarchicalInstancedStaticMeshComponent, (void)0)
UNREAL_DEFINE_CLASS(SplineMeshComponent, (void)0)
UNREAL_DEFINE_CLASS(SplineComponent, k.def("closed_loop", &SplineComponent::closed_loop))
UNREAL_DEFINE_CLASS(SkeletalMeshComponent, k.def("skeletal_mesh_asset", &SkeletalMeshComponent::skeletal_mesh_asset)
                                      .def("skeletal_mesh", &SkeletalMeshComponent::skeletal_mesh_asset)
                                      .def("animation_mode", &SkeletalMeshComponent::animation_mode)
                                      .def("animation_data", &SkeletalMeshComponent::animation_data))
UNREAL_DEFINE_CLASS(LandscapeComponent, k.def("section_base_x", &LandscapeComponent::section_base_x)
                                            .def("section_base_y", &LandscapeComponent::section_base_y))
UNREAL_DEFINE_CLASS(LightComponentBase, k.def("intensity", &LightComponentBase::intensity)
                                   .def("light_color", &LightComponentBase::light_color)
                                   .def("cast_shadows", &LightComponentBase::cast_shadows))
UNREAL_DEFINE_CLASS(SkyLightComponent, (void)0)
UNREAL_DEFINE_CLASS(LightComponent,
           k.def("use_temperature", &LightComponent::use_temperature).def("temperature", &LightComponent::temperature))
UNREAL_DEFINE_CLASS(DirectionalLightComponent, k.def("light_source_angle", &DirectionalLightComponent::light_source_angle))
UNREAL_DEFINE_CLASS(LocalLightComponent, k.def("attenuation_radius", &LocalLightComponent::attenuation_radius)
                                    .def("intensity_units", &LocalLightComponent::intensity_units))
UNREAL_DEFINE_CLASS(PointLightComponent, k.def("source_radius", &PointLightComponent::source_radius)
                                    .def("source_length", &PointLightComponent::source_length))
UNREAL_DEFINE_CLASS(SpotLightComponent, k.def("inner_cone_angle", &SpotLightComponent::inner_cone_angle)
                                   .def("outer_cone_angle", &SpotLightComponent::outer_cone_angle))
UNREAL_DEFINE_CLASS(RectLightComponent,
           k.def("source_width", &RectLightComponent::source_width).def("source_height", &RectLightComponent::source_height))
UNREAL_DEFINE_CLASS(CameraComponent, k.def("field_of_view", &CameraComponent::field_of_view))
UNREAL_DEFINE_CLASS(CineCameraComponent, k.def("filmback", &CineCameraComponent::filmback)
                                    .def("current_focal_length", &CineCameraComponent::current_focal_length))
UNREAL_DEFINE_CLASS(TextRenderComponent, k.def("text", &TextRenderComponent::text)
                                    .def("world_size", &TextRenderComponent::world_size)
                                    .def("horizontal_alignment", &TextRenderComponent::horizontal_alignment)
                                    .def("vertical_alignment", &TextRenderComponent::vertical_alignment)
                                    .def("text_render_color", &TextRenderComponent::text_render_color))

}  // namespace unreal
