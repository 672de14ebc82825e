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
#include "headless/physics.hpp"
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
  std::vector<Name> component_tags;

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
  ComponentMobility mobility = ComponentMobility::MOVABLE;
  void set_mobility(ComponentMobility m) { mobility = m; }
};

class PrimitiveComponent : public SceneComponent {
  UNREAL_OBJECT(PrimitiveComponent, SceneComponent)
 public:
  // The geometry's box in the component's own space; invalid when it has none.
  virtual Box local_bounds() const { return {}; }
  bool collision_enabled = true;
  // The materials it renders with, one per slot (headless/mesh_materials.cpp); none for a primitive
  // without material slots.
  virtual std::vector<Ref<MaterialInterface>> get_materials() const { return {}; }

  // Physics (headless/physics.cpp). Simulating needs a movable component, as in the editor.
  BodyInstance body_instance;
  std::string collision_profile_name = "BlockAll";
  void set_simulate_physics(bool simulate);
  // `bone` is ignored (a static body has one); `override` off keeps the stored mass.
  void set_mass_override_in_kg(const std::string& bone, double mass, bool override);
  void set_linear_damping(double d) { body_instance.linear_damping = d; }
  void set_angular_damping(double d) { body_instance.angular_damping = d; }
  void set_phys_material_override(const Ref<PhysicalMaterial>& m) { body_instance.phys_material_override = m; }
  std::string get_collision_profile_name() const { return collision_profile_name; }
  void set_collision_profile_name(const std::string& n) { collision_profile_name = n; }
  int collision_object_type = 0;  // the bit of the object-type masks traces use; 0 is static
};

class StaticMeshComponent : public PrimitiveComponent {
  UNREAL_OBJECT(StaticMeshComponent, PrimitiveComponent)
 public:
  Ref<StaticMesh> static_mesh;
  std::vector<Ref<MaterialInterface>> override_materials;
  Box local_bounds() const override;
  // Per slot: the override when set, else the mesh's own material.
  std::vector<Ref<MaterialInterface>> get_materials() const override;
  // Overrides one slot of the mesh (none clears the override); an index outside the mesh's slots
  // changes nothing.
  void set_material(int index, const Ref<MaterialInterface>& material);
  // headless/component_edits.cpp
  bool set_static_mesh(const Ref<StaticMesh>& mesh);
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

  // Instance edits (headless/component_edits.cpp). Transforms are in component space unless
  // `world_space`; an index out of range changes nothing and answers false.
  bool batch_update_instances_transforms(int start, const std::vector<Transform>& transforms, bool world_space = false,
                                         bool mark_render_state_dirty = false, bool teleport = false);
  bool update_instance_transform(int index, const Transform& t, bool world_space = false,
                                 bool mark_render_state_dirty = false, bool teleport = false);
  // The indices of the new instances when `should_return_indices`, else an empty list.
  std::vector<int> add_instances(const std::vector<Transform>& transforms, bool should_return_indices,
                                 bool world_space = false, bool update_navigation = true);
  // Removes the instances at these indices (any order); false when one is out of range.
  bool remove_instances(const std::vector<int>& indices);
  void clear_instances();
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
  // Set when the points were edited on the placed actor: its construction script keeps them.
  bool override_construction_script = false;
  int rebuilds = 0;  // how often the spline's curve was rebuilt (an update argument or update_spline)
  Box local_bounds() const override;

  // Point edits (headless/component_edits.cpp); each rebuilds the curve when `update` is true.
  void clear_spline_points(bool update = true);
  void add_spline_point(const Vector& position, SplineCoordinateSpace space, bool update = true);
  void set_spline_point_type(int i, SplinePointType type, bool update = true);
  void set_tangents_at_spline_point(int i, const Vector& arrive, const Vector& leave, SplineCoordinateSpace space,
                                    bool update = true);
  void set_closed_loop(bool closed, bool update = true);
  void update_spline();
  void set_override_construction_script(bool v);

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

enum class AnimationMode { ANIMATION_BLUEPRINT, ANIMATION_SINGLE_NODE, ANIMATION_CUSTOM_MODE };

// What a component in single-node mode plays, as saved with the level.
struct SingleAnimationPlayData {
  Ref<AnimSequence> anim_to_play;
  bool saved_looping = true;
  bool saved_playing = true;
  double saved_position = 0.0;
};

class SkeletalMeshComponent : public PrimitiveComponent {
  UNREAL_OBJECT(SkeletalMeshComponent, PrimitiveComponent)
 public:
  Ref<SkeletalMesh> skeletal_mesh_asset;
  Box local_bounds() const override;
  std::vector<Ref<MaterialInterface>> get_materials() const override;
  void set_skeletal_mesh_asset(const Ref<SkeletalMesh>& m) { skeletal_mesh_asset = m; }

  // Animation (headless/skeletal_anim.cpp).
  AnimationMode animation_mode = AnimationMode::ANIMATION_BLUEPRINT;
  SingleAnimationPlayData animation_data;
  bool update_animation_in_editor = false;
  Ref<AnimSequence> current_animation;  // what set_animation gave the single-node instance
  bool playing = false, looping = false;
  void set_update_animation_in_editor(bool on) { update_animation_in_editor = on; }
  // Single-node mode only (as in the editor); stops playback. Raises for another skeleton's clip.
  void set_animation(const Ref<AnimSequence>& anim);
  // Plays the current animation; nothing happens without one.
  void play(bool loop);
};

struct LandscapeHeightMix;
struct LandscapeMixKey;

class LandscapeComponent : public PrimitiveComponent {
  UNREAL_OBJECT(LandscapeComponent, PrimitiveComponent)
 public:
  // Component space. Its height range follows the merged heights as the landscape's last layer
  // update saw them (headless/landscape.cpp), worked out when the bounds are first read after it.
  mutable Box box;
  int section_base_x = 0, section_base_y = 0;
  Box local_bounds() const override;

  // What `box` was worked out for (none: set as it is), and the heights it is to be worked out
  // from when next read (none: `box` is up to date).
  mutable std::shared_ptr<const LandscapeMixKey> box_key, pending_key;
  mutable std::shared_ptr<const LandscapeHeightMix> pending;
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
