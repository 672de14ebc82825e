/*
 * Implements the headless editor's actors: path names built from their world, shared ownership of
 * components, transform access, and the hooks that undo and restore call. Components sit in a
 * vector of shared pointers in the order they were added; each is adopted so its owner points back
 * at the actor. Every transform read and write goes through the root component, the first scene
 * component with no attach parent. Edits go through modify, which records the actor and its root
 * and marks the package dirty. The concrete actors' constructors add their default named
 * components, and the class descriptors and all_classes make them findable by name.
 */
#include "headless/actor.hpp"

#include <algorithm>

#include "headless/editor.hpp"
#include "headless/landscape_collision.hpp"
#include "headless/packages.hpp"
#include "headless/world.hpp"

namespace unreal {

Actor::Actor() = default;

std::string Actor::get_path_name() const {
  // Outside a world the path is only the name. Inside one, package "/Game/Map", world "Map" and
  // name "Cube_3" give "/Game/Map.Map:PersistentLevel.Cube_3".
  if (!world_) return name_;
  // Built in room of its exact size: link ids are kept by the hundred thousand.
  static constexpr std::string_view LEVEL = ":PersistentLevel.";
  const std::string& package = world_->package_name();
  const std::string& world = world_->get_name();
  std::string path;
  path.reserve(package.size() + 1 + world.size() + LEVEL.size() + name_.size());
  path.append(package).append(1, '.').append(world).append(LEVEL).append(name_);
  return path;
}

void Actor::adopt(const std::shared_ptr<ActorComponent>& c) {
  // The owner is set before the component is stored, so every component in components_ already
  // points back at this actor.
  c->owner_ = this;
  components_.push_back(c);
}

void Actor::remove_component(const ActorComponent& c) {
  // Matches by address, so every entry holding exactly this component is removed and marked
  // pending kill. A component the actor does not hold leaves the list unchanged.
  std::erase_if(components_, [&](auto& p) {
    if (p.get() != &c) return false;
    p->mark_pending_kill();
    return true;
  });
}

std::vector<Ref<ActorComponent>> Actor::get_components_by_class(const Class& cls) const {
  if (has_editor()) editor().faults.check("Actor.get_components_by_class");
  std::vector<Ref<ActorComponent>> out;
  // Matches keep insertion order; subclasses of cls match too, through is_a. The result is empty
  // when nothing matches.
  for (auto& c : components_)
    if (c->is_a(cls)) out.emplace_back(c);
  return out;
}

Ref<ActorComponent> Actor::get_component_by_class(const Class& cls) const {
  // Only the first match in insertion order is returned, or an empty Ref.
  for (auto& c : components_)
    if (c->is_a(cls)) return Ref<ActorComponent>(c);
  return {};
}

Ref<SceneComponent> Actor::root_component() const {
  // A scene component attached to another is never the root. An actor without a parentless scene
  // component has no root and gets an empty Ref.
  for (auto& c : components_)
    if (auto s = std::dynamic_pointer_cast<SceneComponent>(c); s && s->attach_parent.empty())
      return Ref<SceneComponent>(s);
  return {};
}

Transform Actor::get_actor_transform() const {
  auto root = root_component();
  // Without a root, reads give a default-constructed Transform instead of failing.
  return root.is_none() ? Transform() : root->relative;
}

// The sweep and teleport flags are ignored; the transform is written straight into the root's
// relative transform. Without a root the write throws instead of being dropped.
void Actor::set_actor_transform(const Transform& t, bool, bool) {
  auto root = root_component();
  if (root.is_none()) throw EditorError("actor " + name_ + " has no root component");
  root->relative = t;
}

void Actor::set_actor_location(const Vector& v, bool sweep, bool teleport) {
  // Read-modify-write: only the translation changes, so rotation and scale are kept.
  Transform t = get_actor_transform();
  t.translation = v;
  set_actor_transform(t, sweep, teleport);
}

void Actor::set_actor_rotation(const Rotator& r, bool teleport) {
  Transform t = get_actor_transform();
  // The rotation is stored as a quaternion made from the rotator; sweep is always passed as false.
  t.rotation = Quat::from_rotator(r);
  set_actor_transform(t, false, teleport);
}

std::pair<Vector, Vector> Actor::get_actor_bounds(bool only_colliding) const {
  if (has_editor()) editor().faults.check("Actor.get_actor_bounds");
  Box b;
  // Each primitive's local bounds, moved into world space by its world transform, widen one box.
  // With only_colliding, components whose collision is off are skipped.
  for (auto& c : components_) {
    auto p = std::dynamic_pointer_cast<PrimitiveComponent>(c);
    if (!p || (only_colliding && !p->collision_enabled)) continue;
    b.add(p->local_bounds().transformed(p->get_world_transform()));
  }
  // When no primitive added anything, the centre is the actor's location and the extent a default
  // Vector.
  if (!b.is_valid()) return {get_actor_location(), Vector()};
  return {b.center(), b.extent()};
}

void Actor::set_actor_label(const std::string& label) {
  modify();
  // modify runs first so undo keeps the old label. Spaces, tabs, CR and LF are trimmed from both
  // ends: "  Rock 1 \n" becomes "Rock 1". An all-blank label becomes empty, and get_actor_label
  // then shows the name.
  const auto first = label.find_first_not_of(" \t\r\n");
  label_ = first == std::string::npos ? std::string() : label.substr(first, label.find_last_not_of(" \t\r\n") - first + 1);
}

bool Actor::modify() {
  // The package is marked dirty whatever the base modify returns. The root is recorded too because
  // it holds the transform.
  const bool recorded = Object::modify();
  set_package_dirty(*this, true);  // an edit leaves the actor's package with unsaved changes
  if (auto root = root_component(); !root.is_none()) root->modify();
  return recorded;
}

void Actor::set_folder_path(const Name& path) {
  if (has_editor()) editor().faults.check("Actor.set_folder_path");
  modify();
  // A None name stores an empty folder.
  folder_ = path.is_none() ? std::string() : path.to_string();
}

std::shared_ptr<Actor> Actor::deep_clone() const {
  // The copy's component list is rebuilt from clones of each component, adopted so their owner is
  // the copy and not this actor. The kill and destroy flags are cleared so the copy starts alive.
  auto copy = std::static_pointer_cast<Actor>(clone());
  copy->pending_kill_ = false;
  copy->being_destroyed_ = false;
  copy->components_.clear();
  for (auto& c : components_) {
    auto cc = std::static_pointer_cast<ActorComponent>(c->clone());
    copy->adopt(cc);
  }
  return copy;
}

void Actor::fix_identity_after_restore() {
  // After a restore, each component's owner pointer is set back to this actor.
  for (auto& c : components_) c->owner_ = this;
}

void Actor::after_undo_swap(const Object& replaced) {
  // Order matters: a component in both the old and the new list is first left alone, then made
  // live by the second loop. Only components the swap dropped stay pending kill.
  const auto& before = static_cast<const Actor&>(replaced).components_;
  for (auto& c : before)
    if (std::find(components_.begin(), components_.end(), c) == components_.end()) c->pending_kill_ = true;
  for (auto& c : components_) c->pending_kill_ = false;
}

Ref<ActorComponent> Actor::add_instance_component(const Class& cls, std::string name, std::string attach_parent) {
  // An empty Ref comes back for a class that does not derive from ActorComponent, has no factory,
  // or whose factory makes something that is not an ActorComponent.
  if (!cls.is_child_of(ActorComponent::static_class()) || !cls.factory) return {};
  auto c = std::dynamic_pointer_cast<ActorComponent>(cls.factory());
  if (!c) return {};
  c->set_name(std::move(name));
  c->creation_method = ComponentCreationMethod::INSTANCE;
  // Only scene components take the attach parent; for other components it is dropped.
  if (auto s = std::dynamic_pointer_cast<SceneComponent>(c)) s->attach_parent = std::move(attach_parent);
  adopt(c);
  return Ref<ActorComponent>(c);
}

// --- concrete actors ----------------------------------------------------------------------------

StaticMeshActor::StaticMeshActor() { add_component<StaticMeshComponent>("StaticMeshComponent0"); }
Ref<StaticMeshComponent> StaticMeshActor::static_mesh_component() const {
  return find_component<StaticMeshComponent>("StaticMeshComponent0");
}

SkeletalMeshActor::SkeletalMeshActor() { add_component<SkeletalMeshComponent>("SkeletalMeshComponent0"); }
Ref<SkeletalMeshComponent> SkeletalMeshActor::skeletal_mesh_component() const {
  return find_component<SkeletalMeshComponent>("SkeletalMeshComponent0");
}

Ref<LightComponent> Light::light_component() const {
  // The first component that is a LightComponent or a subclass of it (point, spot, rect,
  // directional) is returned.
  return get_component_by_class(LightComponent::static_class()).cast<LightComponent>();
}
PointLight::PointLight() { add_component<PointLightComponent>("LightComponent0"); }
SpotLight::SpotLight() { add_component<SpotLightComponent>("LightComponent0"); }
RectLight::RectLight() { add_component<RectLightComponent>("LightComponent0"); }
DirectionalLight::DirectionalLight() { add_component<DirectionalLightComponent>("LightComponent0"); }
SkyLight::SkyLight() { add_component<SkyLightComponent>("SkyLightComponent0"); }

CameraActor::CameraActor() {
  add_component<SceneComponent>("SceneComponent");
  add_component<CameraComponent>("CameraComponent", "SceneComponent");
}
Ref<CameraComponent> CameraActor::camera_component() const {
  return get_component_by_class(CameraComponent::static_class()).cast<CameraComponent>();
}
CineCameraActor::CineCameraActor() {
  // A cine camera's camera component is the cine one.
  remove_component(*find_component<CameraComponent>("CameraComponent"));
  // The plain camera is removed first, so only one component is named "CameraComponent". The cine
  // one reuses that name and parent, so name look-ups and root search behave as for a plain
  // camera.
  add_component<CineCameraComponent>("CameraComponent", "SceneComponent");
}
Ref<CineCameraComponent> CineCameraActor::get_cine_camera_component() const {
  return get_component_by_class(CineCameraComponent::static_class()).cast<CineCameraComponent>();
}

TextRenderActor::TextRenderActor() { add_component<TextRenderComponent>("NewTextRenderComponent"); }
Ref<TextRenderComponent> TextRenderActor::text_render() const {
  return find_component<TextRenderComponent>("NewTextRenderComponent");
}

LandscapeProxy::LandscapeProxy() { add_component<SceneComponent>("RootComponent0"); }
Ref<LandscapeComponent> LandscapeProxy::add_landscape_component(const Box& box, int sx, int sy) {
  // The suffix counts the landscape components already present: the first is LandscapeComponent_0,
  // the next _1. Collision components are numbered the same way on their own count.
  auto c = add_component<LandscapeComponent>("LandscapeComponent_" + std::to_string(get_components<LandscapeComponent>().size()),
                                             "RootComponent0");
  c->box = box;
  c->section_base_x = sx;
  c->section_base_y = sy;
  // Each landscape component collides through a height-field collision component of its own.
  auto col = add_component<LandscapeHeightfieldCollisionComponent>(
      "CollisionComponent_" + std::to_string(get_components<LandscapeHeightfieldCollisionComponent>().size()),
      "RootComponent0");
  // Links the collision component to the render component it collides for.
  col->render_component = c;
  return c;
}
Ref<Landscape> Landscape::get_landscape_actor() const {
  // A landscape is its own landscape actor. shared_from_this requires that the object be owned by
  // a shared_ptr when this is called.
  return Ref<Landscape>(std::static_pointer_cast<Landscape>(std::const_pointer_cast<Object>(shared_from_this())));
}

WorldPartitionHLOD::WorldPartitionHLOD() { add_component<SceneComponent>("DefaultSceneRoot"); }
InstancedFoliageActor::InstancedFoliageActor() { add_component<SceneComponent>("RootComponent0"); }
PostProcessVolume::PostProcessVolume() { add_component<PrimitiveComponent>("BrushComponent0"); }

// --- class descriptors ------------------------------------------------------------------------

UNREAL_DEFINE_CLASS(Actor, k.def("tags", &Actor::tags))
UNREAL_DEFINE_CLASS(StaticMeshActor,
            k.def_get<StaticMeshActor>("static_mesh_component", [](const StaticMeshActor& a) { return a.static_mesh_component(); }))
UNREAL_DEFINE_CLASS(SkeletalMeshActor, k.def_get<SkeletalMeshActor>("skeletal_mesh_component",
                                                           [](const SkeletalMeshActor& a) { return a.skeletal_mesh_component(); }))
UNREAL_DEFINE_CLASS(Light, k.def_get<Light>("light_component", [](const Light& a) { return a.light_component(); }))
UNREAL_DEFINE_CLASS(PointLight, (void)0)
UNREAL_DEFINE_CLASS(SpotLight, (void)0)
UNREAL_DEFINE_CLASS(RectLight, (void)0)
UNREAL_DEFINE_CLASS(DirectionalLight, (void)0)
UNREAL_DEFINE_CLASS(SkyLight, (void)0)
UNREAL_DEFINE_CLASS(CameraActor, k.def_get<CameraActor>("camera_component", [](const CameraActor& a) { return a.camera_component(); }))
UNREAL_DEFINE_CLASS(CineCameraActor, (void)0)
UNREAL_DEFINE_CLASS(TextRenderActor, k.def_get<TextRenderActor>("text_render", [](const TextRenderActor& a) { return a.text_render(); }))
UNREAL_DEFINE_CLASS(LandscapeProxy, (void)0)
UNREAL_DEFINE_CLASS(Landscape, k.def("target_layers", &Landscape::target_layers)
                                  .def("landscape_material", &Landscape::landscape_material)
                                  .def("component_size_quads", &Landscape::component_size_quads))
UNREAL_DEFINE_CLASS(LandscapeStreamingProxy, (void)0)
UNREAL_DEFINE_CLASS(WorldPartitionHLOD, (void)0)
UNREAL_DEFINE_CLASS(InstancedFoliageActor, (void)0)
UNREAL_DEFINE_CLASS(PostProcessVolume, k.def("settings", &PostProcessVolume::settings)
                                   .def("unbound", &PostProcessVolume::unbound)
                                   .def("priority", &PostProcessVolume::priority)
                                   .def("enabled", &PostProcessVolume::enabled))

const std::vector<const Class*>& all_classes() {
  // Built once, on the first call, and shared by every later caller; a class missing here cannot
  // be looked up by name.
  static const std::vector<const Class*> all = {
      &Object::static_class(), &Actor::static_class(), &StaticMeshActor::static_class(),
      &SkeletalMeshActor::static_class(), &Light::static_class(), &PointLight::static_class(),
      &SpotLight::static_class(), &RectLight::static_class(), &DirectionalLight::static_class(),
      &SkyLight::static_class(), &CameraActor::static_class(), &CineCameraActor::static_class(),
      &TextRenderActor::static_class(), &LandscapeProxy::static_class(), &Landscape::static_class(),
      &LandscapeStreamingProxy::static_class(), &WorldPartitionHLOD::static_class(),
      &InstancedFoliageActor::static_class(), &PostProcessVolume::static_class(),
      &ActorComponent::static_class(), &SceneComponent::static_class(), &PrimitiveComponent::static_class(),
      &StaticMeshComponent::static_class(), &InstancedStaticMeshComponent::static_class(),
      &HierarchicalInstancedStaticMeshComponent::static_class(), &SplineMeshComponent::static_class(),
      &SplineComponent::static_class(), &SkeletalMeshComponent::static_class(),
      &LandscapeComponent::static_class(), &LandscapeHeightfieldCollisionComponent::static_class(), &LightComponentBase::static_class(),
      &SkyLightComponent::static_class(), &LightComponent::static_class(),
      &DirectionalLightComponent::static_class(), &LocalLightComponent::static_class(),
      &PointLightComponent::static_class(), &SpotLightComponent::static_class(),
      &RectLightComponent::static_class(), &CameraComponent::static_class(),
      &CineCameraComponent::static_class(), &TextRenderComponent::static_class(),
      &Asset::static_class(), &StaticMesh::static_class(), &SkeletalMesh::static_class(),
      &MaterialInterface::static_class(), &Material::static_class(), &World::static_class()};
  return all;
}

}  // namespace unreal
