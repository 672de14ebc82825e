#pragma once
// Actors: labelled, foldered, tagged objects of a level that own their components.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "headless/components.hpp"
#include "headless/landscape.hpp"
#include "headless/object.hpp"
#include "headless/transform.hpp"

namespace unreal {

class World;
class Package;
class TextureRenderTarget2D;
class FoliageType;
class FoliageInstancedStaticMeshComponent;

class Actor : public Object {
  UNREAL_OBJECT(Actor, Object)
 public:
  Actor();
  std::string get_path_name() const override;
  World* get_world() const { return world_; }

  // Components, in the order they were added; the first scene component is the root.
  template <class T>
  Ref<T> add_component(std::string name, std::string attach_parent = {}) {
    auto c = std::make_shared<T>();
    c->set_name(std::move(name));
    c->attach_parent = std::move(attach_parent);
    adopt(c);
    return Ref<T>(c);
  }
  void remove_component(const ActorComponent& c);
  // A component of a class known only at run time, made by the editor for this placed actor
  // (creation method INSTANCE); nullptr when the class is not an instantiable component class.
  Ref<ActorComponent> add_instance_component(const Class& cls, std::string name, std::string attach_parent);
  std::vector<Ref<ActorComponent>> get_components_by_class(const Class& cls) const;
  Ref<ActorComponent> get_component_by_class(const Class& cls) const;
  template <class T>
  std::vector<Ref<T>> get_components() const {
    std::vector<Ref<T>> out;
    for (auto& c : components_)
      if (auto t = std::dynamic_pointer_cast<T>(c)) out.emplace_back(t);
    return out;
  }
  template <class T>
  Ref<T> find_component(const std::string& name) const {
    for (auto& c : components_)
      if (c->get_name() == name) return Ref<T>(std::dynamic_pointer_cast<T>(c));
    return {};
  }
  Ref<SceneComponent> root_component() const;

  Transform get_actor_transform() const;
  Vector get_actor_location() const { return get_actor_transform().translation; }
  Rotator get_actor_rotation() const { return get_actor_transform().rotator(); }
  Vector get_actor_scale3d() const { return get_actor_transform().scale3d; }
  void set_actor_transform(const Transform& t, bool sweep = false, bool teleport = false);
  void set_actor_location(const Vector& v, bool sweep = false, bool teleport = false);
  void set_actor_rotation(const Rotator& r, bool teleport = false);
  // World box of the primitive components: its centre and half extent.
  std::pair<Vector, Vector> get_actor_bounds(bool only_colliding_components = false) const;

  std::string get_actor_label() const { return label_.empty() ? name_ : label_; }
  // Records the actor for undo and adjusts the label as the editor does: surrounding white space
  // is dropped, and a label left empty reads as the object name again.
  void set_actor_label(const std::string& label);
  Name get_folder_path() const { return Name(folder_); }
  // Records the actor for undo; the name "None" moves it to the outliner root.
  void set_folder_path(const Name& path);

  // Inside an open transaction, records the actor and its root component (which holds the
  // transform), so that undo brings back both. Returns whether the actor was recorded.
  bool modify();

  std::vector<Name> tags;
  // The package the actor is saved in: its own when World Partition keeps it apart
  // (`external_package`, made on first use beside the level's content), else its level's
  // (headless/map_package.cpp). None outside a world.
  Ref<Package> get_package() const;
  mutable std::shared_ptr<Package> external_package;

  bool is_actor_being_destroyed() const { return being_destroyed_; }
  // Marks the actor as on its way out (the editor's tear-down has begun).
  void begin_destroy() { being_destroyed_ = true; }

  // A copy with copies of every component, for bringing a destroyed actor back.
  std::shared_ptr<Actor> deep_clone() const;
  void fix_identity_after_restore() override;
  // Components that undo or redo took out of the actor are gone; those it brought back live again.
  void after_undo_swap(const Object& replaced) override;

 protected:
  void adopt(const std::shared_ptr<ActorComponent>& c);

 private:
  friend class World;
  World* world_ = nullptr;
  std::string label_;
  std::string folder_;
  bool being_destroyed_ = false;
  std::vector<std::shared_ptr<ActorComponent>> components_;
};

class StaticMeshActor : public Actor {
  UNREAL_OBJECT(StaticMeshActor, Actor)
 public:
  StaticMeshActor();
  Ref<StaticMeshComponent> static_mesh_component() const;
};

class SkeletalMeshActor : public Actor {
  UNREAL_OBJECT(SkeletalMeshActor, Actor)
 public:
  SkeletalMeshActor();
  Ref<SkeletalMeshComponent> skeletal_mesh_component() const;
};

class Light : public Actor {
  UNREAL_OBJECT(Light, Actor)
 public:
  Ref<LightComponent> light_component() const;
};

class PointLight : public Light {
  UNREAL_OBJECT(PointLight, Light)
 public:
  PointLight();
};

class SpotLight : public Light {
  UNREAL_OBJECT(SpotLight, Light)
 public:
  SpotLight();
};

class RectLight : public Light {
  UNREAL_OBJECT(RectLight, Light)
 public:
  RectLight();
};

class DirectionalLight : public Light {
  UNREAL_OBJECT(DirectionalLight, Light)
 public:
  DirectionalLight();
};

// Not a Light: the sky light lights the scene from its captured surroundings.
class SkyLight : public Actor {
  UNREAL_OBJECT(SkyLight, Actor)
 public:
  SkyLight();
};

class CameraActor : public Actor {
  UNREAL_OBJECT(CameraActor, Actor)
 public:
  CameraActor();
  Ref<CameraComponent> camera_component() const;
};

class CineCameraActor : public CameraActor {
  UNREAL_OBJECT(CineCameraActor, CameraActor)
 public:
  CineCameraActor();
  Ref<CineCameraComponent> get_cine_camera_component() const;
};

class TextRenderActor : public Actor {
  UNREAL_OBJECT(TextRenderActor, Actor)
 public:
  TextRenderActor();
  Ref<TextRenderComponent> text_render() const;
};

class Landscape;
struct LandscapeGrassCache;

class LandscapeProxy : public Actor {
  UNREAL_OBJECT(LandscapeProxy, Actor)
 public:
  LandscapeProxy();
  // The landscape this proxy belongs to (itself for the landscape).
  virtual Ref<Landscape> get_landscape_actor() const { return landscape_; }
  void set_landscape_actor(Ref<Landscape> l) { landscape_ = std::move(l); }
  // Adds a landscape component covering the given box of the proxy's own space.
  Ref<LandscapeComponent> add_landscape_component(const Box& box, int section_base_x = 0, int section_base_y = 0);

  // Generated grass (headless/grass.hpp); made on first use. Undo snapshots share it: grass is
  // generated, never edited, so undo has nothing of it to restore.
  std::shared_ptr<LandscapeGrassCache> grass_cache;

 private:
  Ref<Landscape> landscape_;
};

// The landscape actor owns the landscape's data (headless/landscape.hpp); its methods below are
// defined in headless/landscape.cpp.
class Landscape : public LandscapeProxy {
  UNREAL_OBJECT(Landscape, LandscapeProxy)
 public:
  Ref<Landscape> get_landscape_actor() const override;

  int component_size_quads = 63;
  LandscapeGrid grid;
  LandscapeTargetLayers target_layers;
  Ref<MaterialInterface> landscape_material;

  // Sizes the data to the vertex rectangle from (x0, y0) of size_x by size_y vertices, flat at
  // height 0, and gives the landscape its base edit layer when it has none. Raises EditorError for
  // a side outside 1..MAX_LANDSCAPE_SIDE.
  void init_grid(int x0, int y0, int size_x, int size_y);
  // Adds an edit layer after the others; the first one added is the base layer.
  Ref<LandscapeEditLayer> add_edit_layer(const std::string& name);
  std::vector<Ref<LandscapeEditLayer>> get_edit_layers_bp() const;
  // Recomputes what the edit layers give (component bounds follow the merged heights). As in the
  // editor, whose GPU does this work, the call itself costs little: the bounds are worked out when
  // first read, and an update back to merged heights they were already worked out for (a layer
  // hidden and shown again) finds them done.
  void force_layers_full_update();
  int full_layer_updates = 0;  // how often force_layers_full_update ran
  // How many merged vertex heights the editor worked out (component bounds, heightmap renders):
  // the work that tests count.
  std::uint64_t merged_heights = 0;

  // Adds (or replaces) the target paint layer `name` with its layer info object.
  void add_target_layer(const std::string& name, const Ref<LandscapeLayerInfoObject>& info);
  // The names of the target paint layers in map order; `include_none` adds "None" first as the
  // editor does.
  std::vector<Name> get_target_layer_names(bool include_none = false) const;

  // Merged values: every visible edit layer applied. Outside the grid: height 0 and no weight.
  std::uint16_t get_height(int x, int y) const;
  // The merged heights as the layers give them now, kept as they are for whoever holds it.
  LandscapeHeightMix height_mix() const;
  std::uint8_t get_weight(const std::string& layer, int x, int y) const;
  // The merged weights of `layers` as the edit layers give them now, kept for whoever holds it.
  LandscapeWeightMix weight_mix(const std::vector<std::string>& layers) const;
  // Editor-side edits (the sculpt and paint tools): write one edit layer's values over a rectangle
  // of w by h vertices from (x, y), `values` row by row; the part outside the grid is dropped.
  // Recorded for undo inside an open transaction; the package is marked changed.
  void set_heights(int x, int y, int w, int h, const std::vector<std::uint16_t>& values, int edit_layer = 0);
  void set_weights(const std::string& layer, int x, int y, int w, int h, const std::vector<std::uint8_t>& values,
                   int edit_layer = 0);
  // The world z of the surface under world point (wx, wy) (bilinear between the vertices), or
  // nothing off the grid or outside every loaded component.
  std::optional<double> get_height_at_location(double wx, double wy) const;

  // Renders the merged heights of the loaded components (of this actor alone, or of all its
  // loaded parts with `export_landscape_proxies`) into `rt`, one pixel per vertex of their
  // rectangle from its lower corner, in the encoding of headless/landscape.hpp; vertices of no
  // loaded component stay zero. False when nothing is loaded or `rt` is gone.
  bool landscape_export_heightmap_to_render_target(const Ref<TextureRenderTarget2D>& rt,
                                                   bool export_height_into_rg_channel = false,
                                                   bool export_landscape_proxies = false);
  // The same image a band of rows at a time: rows `first_row` to first_row + rt's height - 1 of
  // it, as wide as `rt`, pixel for pixel what the whole export puts there; so that an export of
  // a large landscape can be spread over frames. False as above, or for a negative `first_row`;
  // a test's failure switch for the whole export fails it too.
  bool landscape_export_heightmap_rows_to_render_target(const Ref<TextureRenderTarget2D>& rt, int first_row,
                                                        bool export_height_into_rg_channel = false,
                                                        bool export_landscape_proxies = false);
  // Renders the merged weights of up to four paint layers over `box` (grid units) into `rt`: the
  // i-th layer into channel i, each pixel the weight of the vertex nearest to its centre; unused
  // colour channels 0, an unused alpha 255. False for more than four layers, an unknown layer or a
  // gone target. The weights of now are recorded; the pixels are drawn when they are read.
  bool render_weightmap(const Transform& transform, const Box2D& box, const Name& layer,
                        const Ref<TextureRenderTarget2D>& rt);
  bool render_weightmaps(const Transform& transform, const Box2D& box, const std::vector<Name>& layers,
                         const Ref<TextureRenderTarget2D>& rt);

  // Imports (headless/landscape_import.cpp) write a render target of the size of the loaded
  // rectangle, one pixel per vertex from its lower corner, into edit layer `edit_layer_index`, only
  // at vertices of loaded components. Heights: an 8-bit target carries R * 256 + G (the encoding
  // of the red-green export; the flag only matters for float targets, which this editor does not
  // make). Weights: the red channel is the weight of target layer `layer_name`. False when the
  // target is gone or of another size, nothing is loaded, the edit layer or paint layer is unknown.
  bool landscape_import_heightmap_from_render_target(const Ref<TextureRenderTarget2D>& rt,
                                                     bool import_height_from_rg_channel = false,
                                                     int edit_layer_index = 0);
  bool landscape_import_weightmap_from_render_target(const Ref<TextureRenderTarget2D>& rt, const std::string& layer_name,
                                                     int edit_layer_index = 0);

  void fix_identity_after_restore() override;

 private:
  std::vector<std::shared_ptr<LandscapeEditLayer>> edit_layers_;
  // Points every component's bounds at the merged heights of now. After a write to the rectangle
  // `written` (w by h from x, y), whose mix before the write was `before`, the components it
  // touches are worked out at once (the work of the write) and the others keep what they had.
  struct Written {
    int x, y, w, h;
    LandscapeMixKey before;
  };
  void update_component_bounds(const Written* written = nullptr);
};

class LandscapeStreamingProxy : public LandscapeProxy {
  UNREAL_OBJECT(LandscapeStreamingProxy, LandscapeProxy)
};

// An actor that World Partition generates to stand in for far-away geometry.
class WorldPartitionHLOD : public Actor {
  UNREAL_OBJECT(WorldPartitionHLOD, Actor)
 public:
  WorldPartitionHLOD();
};

// One painted foliage instance as its foliage actor records it.
struct FoliageInstance {
  Vector location;  // world, cm
  Rotator rotation;
  Rotator pre_align_rotation;
  Vector draw_scale{1, 1, 1};  // single-precision values
  double z_offset = 0.0;
  int flags = 0;
  int base_id = -1;  // an id of the actor's instance base cache; -1 when attached to nothing
  Ref<PrimitiveComponent> base_component;
};

class InstancedFoliageActor : public Actor {
  UNREAL_OBJECT(InstancedFoliageActor, Actor)
 public:
  InstancedFoliageActor();
  static constexpr int INVALID_BASE_ID = -1;

  // One foliage type painted in this level and the component that draws its instances. The
  // records and the component's instances are kept in step (headless/foliage.hpp); records whose
  // count differs from the component's are rebuilt from it, unattached, when next needed.
  struct FoliageInfo {
    Ref<FoliageType> type;
    Ref<InstancedStaticMeshComponent> component;
    bool initialized = true;
    bool attaches_to_bases = true;  // instances are attached to what lies under them
    std::vector<FoliageInstance> instances;
    std::multimap<int, int> base_hash;  // base id -> instance index
  };
  std::vector<FoliageInfo> foliage_infos;
  // The components instances are attached to; an instance's base id indexes this list.
  std::vector<Ref<PrimitiveComponent>> instance_base_cache;
  // The World Partition grid cell this actor serves (partitioned levels only).
  int cell_x = 0, cell_y = 0;
  // The foliage types in use, in the order they were added (see headless/foliage.hpp).
  std::vector<Ref<FoliageType>> get_used_foliage_types() const;
  // Starts painting `type`: adds the component that draws its instances, named after the type.
  Ref<FoliageInstancedStaticMeshComponent> add_foliage_type(const Ref<FoliageType>& type);
};

enum class AutoExposureMethod { AEM_HISTOGRAM, AEM_BASIC, AEM_MANUAL };

struct PostProcessSettings {
  bool override_auto_exposure_method = false;
  AutoExposureMethod auto_exposure_method = AutoExposureMethod::AEM_HISTOGRAM;
  bool override_auto_exposure_apply_physical_camera_exposure = false;
  bool auto_exposure_apply_physical_camera_exposure = true;
  bool override_auto_exposure_bias = false;
  double auto_exposure_bias = 1.0;
  bool operator==(const PostProcessSettings&) const = default;
};

class PostProcessVolume : public Actor {
  UNREAL_OBJECT(PostProcessVolume, Actor)
 public:
  PostProcessVolume();
  PostProcessSettings settings;
  bool unbound = false;
  double priority = 0.0;
  bool enabled = true;
};

// Every actor and component class the headless editor has, for look-ups by name.
const std::vector<const Class*>& all_classes();

}  // namespace unreal
