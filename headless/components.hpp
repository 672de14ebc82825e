#pragma once
// Actor components: scene components with a relative transform, primitives with bounds, and the
// mesh, spline, landscape, light, camera and text components the link reads and writes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "headless/assets.hpp"
#include "headless/object.hpp"
#include "headless/transform.hpp"

namespace unreal {

class Actor;

enum class ComponentCreationMethod { NATIVE, SIMPLE_CONSTRUCTION_SCRIPT, USER_CONSTRUCTION_SCRIPT, INSTANCE };

// Raises EditorError("<Class>.<method> failed") when a test switched that call off, for the
// object's class or any of its parents, or for this one object ("<object name>.<method>").
void check_call(const Object& o, std::string_view method);

class ActorComponent : public Object {
  UNREAL_OBJECT(ActorComponent, Object)
 public:
  Actor* get_owner() const { return owner_; }
  std::string get_path_name() const override;
  ComponentCreationMethod creation_method = ComponentCreationMethod::NATIVE;

 private:
  friend class Actor;
  Actor* owner_ = nullptr;
};

class SceneComponent : public ActorComponent {
  UNREAL_OBJECT(SceneComponent, ActorComponent)
 public:
  Transform relative;             // relative to the attach parent, or the world for a root
  std::string attach_parent;      // name of the parent component on the same actor; empty for none
  bool visible = true;
  Transform get_relative_transform() const { return relative; }
  bool is_visible() const;
  void set_relative_transform(const Transform& t) { relative = t; }
  Transform get_world_transform() const;
  Vector get_world_location() const { return get_world_transform().translation; }
};

class PrimitiveComponent : public SceneComponent {
  UNREAL_OBJECT(PrimitiveComponent, SceneComponent)
 public:
  // The geometry's box in the component's own space; invalid when it has none.
  virtual Box local_bounds() const { return {}; }
  bool collision_enabled = true;
  int collision_object_type = 0;  // the bit of the object-type masks traces use; 0 is static
};

class StaticMeshComponent : public PrimitiveComponent {
  UNREAL_OBJECT(StaticMeshComponent, PrimitiveComponent)
 public:
  Ref<StaticMesh> static_mesh;
  std::vector<Ref<MaterialInterface>> override_materials;
  Box local_bounds() const override;
};

class InstancedStaticMeshComponent : public StaticMeshComponent {
  UNREAL_OBJECT(InstancedStaticMeshComponent, StaticMeshComponent)
 public:
  std::vector<Transform> instances;  // component space
  int get_instance_count() const { return static_cast<int>(instances.size()); }
  // One instance's transform in component space, or in world space; nothing for an index out of
  // range.
  std::optional<Transform> get_instance_transform(int index, bool world_space) const;
  Box local_bounds() const override;
};

class HierarchicalInstancedStaticMeshComponent : public InstancedStaticMeshComponent {
  UNREAL_OBJECT(HierarchicalInstancedStaticMeshComponent, InstancedStaticMeshComponent)
};

class SplineMeshComponent : public StaticMeshComponent {
  UNREAL_OBJECT(SplineMeshComponent, StaticMeshComponent)
};

// The editor's own point types, in its own order (a point's `type` holds one of these values).
enum class SplinePointType { LINEAR, CURVE, CONSTANT, CURVE_CLAMPED, CURVE_CUSTOM_TANGENT };
// As the scripting layer prints it, e.g. "<SplinePointType.CURVE_CLAMPED: 3>".
std::string to_string(SplinePointType t);
enum class SplineCoordinateSpace { LOCAL, WORLD };

struct SplinePoint {
  Vector position;  // component space
  Vector arrive_tangent, leave_tangent;
  Rotator rotation;
  Vector scale{1, 1, 1};
  int type = 1;  // a SplinePointType value (curve by default)
};

class SplineComponent : public PrimitiveComponent {
  UNREAL_OBJECT(SplineComponent, PrimitiveComponent)
 public:
  std::vector<SplinePoint> points;
  bool closed_loop = false;
  Box local_bounds() const override;

  // Point queries clamp the index to the points there are; with no points they give zero.
  int get_number_of_spline_points() const;
  Vector get_location_at_spline_point(int i, SplineCoordinateSpace space) const;
  Vector get_arrive_tangent_at_spline_point(int i, SplineCoordinateSpace space) const;
  Vector get_leave_tangent_at_spline_point(int i, SplineCoordinateSpace space) const;
  SplinePointType get_spline_point_type(int i) const;
  bool is_closed_loop() const;
  // Arc length of the whole spline in world units: each segment follows its start point's type
  // (straight for linear, a step of no length for constant, else the cubic through the tangents).
  double get_spline_length() const;
};

class SkeletalMeshComponent : public PrimitiveComponent {
  UNREAL_OBJECT(SkeletalMeshComponent, PrimitiveComponent)
 public:
  Ref<SkeletalMesh> skeletal_mesh_asset;
  Box local_bounds() const override;
};

class LandscapeComponent : public PrimitiveComponent {
  UNREAL_OBJECT(LandscapeComponent, PrimitiveComponent)
 public:
  Box box;  // component space
  int section_base_x = 0, section_base_y = 0;
  Box local_bounds() const override { return box; }
};

// --- lights ---------------------------------------------------------------------------------

// An 8-bit sRGB colour; a channel outside 0-255 is refused.
struct Color {
  int r = 0, g = 0, b = 0, a = 255;
  Color() = default;
  Color(long long r_, long long g_, long long b_, long long a_ = 255);
  bool operator==(const Color&) const = default;
};

enum class LightUnits { UNITLESS, CANDELAS, LUMENS, EV, NITS };
std::string to_string(LightUnits u);

class LightComponentBase : public SceneComponent {
  UNREAL_OBJECT(LightComponentBase, SceneComponent)
 public:
  double intensity = 3.14159;
  Color light_color{255, 255, 255, 255};
  bool cast_shadows = true;
};

class SkyLightComponent : public LightComponentBase {
  UNREAL_OBJECT(SkyLightComponent, LightComponentBase)
};

class LightComponent : public LightComponentBase {
  UNREAL_OBJECT(LightComponent, LightComponentBase)
 public:
  bool use_temperature = false;
  double temperature = 6500.0;
};

class DirectionalLightComponent : public LightComponent {
  UNREAL_OBJECT(DirectionalLightComponent, LightComponent)
 public:
  double light_source_angle = 0.5357;
};

class LocalLightComponent : public LightComponent {
  UNREAL_OBJECT(LocalLightComponent, LightComponent)
 public:
  double attenuation_radius = 1000.0;
  LightUnits intensity_units = LightUnits::CANDELAS;
};

class PointLightComponent : public LocalLightComponent {
  UNREAL_OBJECT(PointLightComponent, LocalLightComponent)
 public:
  double source_radius = 0.0;
  double source_length = 0.0;
};

class SpotLightComponent : public PointLightComponent {
  UNREAL_OBJECT(SpotLightComponent, PointLightComponent)
 public:
  double inner_cone_angle = 0.0;
  double outer_cone_angle = 44.0;
};

class RectLightComponent : public LocalLightComponent {
  UNREAL_OBJECT(RectLightComponent, LocalLightComponent)
 public:
  double source_width = 64.0;
  double source_height = 64.0;
};

// --- cameras --------------------------------------------------------------------------------

class CameraComponent : public SceneComponent {
  UNREAL_OBJECT(CameraComponent, SceneComponent)
 public:
  double field_of_view = 90.0;  // horizontal, degrees
};

struct CameraFilmbackSettings {
  double sensor_width = 24.892;  // millimetres
  double sensor_height = 18.669;
  bool operator==(const CameraFilmbackSettings&) const = default;
};

class CineCameraComponent : public CameraComponent {
  UNREAL_OBJECT(CineCameraComponent, CameraComponent)
 public:
  CameraFilmbackSettings filmback;
  double current_focal_length = 35.0;
};

// --- text -----------------------------------------------------------------------------------

// The editor's own spelling of these enumerations.
enum class HorizTextAligment { EHTA_LEFT, EHTA_CENTER, EHTA_RIGHT };
enum class VerticalTextAligment { EVRTA_TEXT_TOP, EVRTA_TEXT_CENTER, EVRTA_TEXT_BOTTOM, EVRTA_QUAD_TOP };
// The text form of a member as the scripting layer prints it, e.g. "<HorizTextAligment.EHTA_CENTER: 1>".
std::string to_string(HorizTextAligment v);
std::string to_string(VerticalTextAligment v);

class TextRenderComponent : public PrimitiveComponent {
  UNREAL_OBJECT(TextRenderComponent, PrimitiveComponent)
 public:
  std::string text = "Text";
  double world_size = 26.0;
  HorizTextAligment horizontal_alignment = HorizTextAligment::EHTA_LEFT;
  VerticalTextAligment vertical_alignment = VerticalTextAligment::EVRTA_TEXT_BOTTOM;
  Color text_render_color{255, 255, 255, 255};
  void set_text(const std::string& t) { text = t; }
  void set_world_size(double s) { world_size = s; }
  void set_horizontal_alignment(HorizTextAligment v) { horizontal_alignment = v; }
  void set_vertical_alignment(VerticalTextAligment v) { vertical_alignment = v; }
  void set_text_render_color(const Color& c) { text_render_color = c; }
};

}  // namespace unreal
