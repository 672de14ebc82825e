/*
 * Decides what each actor is linked as. A class test answers at once where it can; otherwise the
 * actor's skeletal mesh or its components are read, and _kind caches that answer per link id in
 * the shared scene state. _mesh_of, _skel_of and _folder_of read editor properties and turn any
 * read error into an empty result.
 */
#include "editor_link/scene/kinds.hpp"

#include "editor_link/scene/content_path.hpp"
#include "headless/actor.hpp"

namespace corvane_editor {

namespace {
using ByClass = std::optional<ActorKind>;

// The kind when the actor's class alone decides it; nothing when it takes reading the actor.
ByClass kind_by_class(const unreal::Actor& a) {
  using namespace unreal;
  if (a.is_a<StaticMeshActor>()) return ActorKind("mesh");
  // Skeletal actors are left to kind_by_reading, which checks the mesh asset's path.
  if (a.is_a<SkeletalMeshActor>()) return std::nullopt;
  // Sky lights are not lights here, so they fall through to the later tests.
  if (a.is_a<Light>() && !a.is_a<SkyLight>()) return ActorKind("light");
  if (a.is_a<CameraActor>()) return ActorKind("camera");
  if (a.is_a<TextRenderActor>()) return ActorKind("text");
  // Only a full landscape is terrain. Other landscape proxies get an empty kind that still counts
  // as decided by class, so they are never read or cached.
  if (a.is_a<LandscapeProxy>()) return a.is_a<Landscape>() ? ActorKind("terrain") : ActorKind();
  // Actors of any class in GENERATED() are likewise decided as having no kind.
  for (const Class* g : GENERATED())
    if (a.is_a(*g)) return ActorKind();
  return std::nullopt;
}

ActorKind kind_by_reading(const ActorRef& actor) {
  using namespace unreal;
  const Actor& a = *actor;
  if (a.is_a<SkeletalMeshActor>()) {
    auto m = _skel_of(actor);
    // A skeletal actor is linked only when _link_owned accepts its mesh asset's path.
    if (!m.expired() && _link_owned(m->get_path_name())) return "skel";
    return std::nullopt;
  }
  try {
    // Any static-mesh component or any spline component makes the actor a group, and a read error
    // gives no kind.
    if (!a.get_components_by_class(StaticMeshComponent::static_class()).empty()) return "group";
    if (!a.get_components_by_class(SplineComponent::static_class()).empty()) return "group";
  } catch (const corvane::Error&) {
    return std::nullopt;
  }
  return std::nullopt;
}
}  // namespace

ActorKind _kind_of(const ActorRef& actor) {
  if (ByClass k = kind_by_class(*actor)) return *k;
  return kind_by_reading(actor);
}

ActorKind _kind(const std::string& aid, const ActorRef& actor) {
  // Only what reading the actor decided is cached: a class never changes, and a large level would
  // otherwise keep an entry per actor.
  if (ByClass k = kind_by_class(*actor)) return *k;
  auto& kinds = state().kinds;
  // A cached empty kind is returned too, so an actor read once as unlinked stays so until its
  // entry is removed.
  if (auto it = kinds.find(aid); it != kinds.end()) return it->second;
  ActorKind k = kind_by_reading(actor);  // an error leaves nothing cached, so the next call tries again
  kinds[aid] = k;
  return k;
}

unreal::Ref<unreal::StaticMesh> _mesh_of(const ActorRef& actor) {
  try {
    auto smc = actor->get_editor_property<unreal::Ref<unreal::StaticMeshComponent>>("static_mesh_component");
    if (smc.expired()) return {};
    return smc->get_editor_property<unreal::Ref<unreal::StaticMesh>>("static_mesh");
  } catch (const corvane::Error&) {
    return {};
  }
}

unreal::Ref<unreal::SkeletalMesh> _skel_of(const ActorRef& actor) {
  using SkelRef = unreal::Ref<unreal::SkeletalMesh>;
  using CompRef = unreal::Ref<unreal::SkeletalMeshComponent>;
  try {
    // "skeletal_mesh_asset" is tried first, then "skeletal_mesh"; an attempt fails as a whole when
    // either of its two reads throws.
    return actor->get_editor_property<CompRef>("skeletal_mesh_component")->get_editor_property<SkelRef>("skeletal_mesh_asset");
  } catch (const corvane::Error&) {
  }
  try {
    return actor->get_editor_property<CompRef>("skeletal_mesh_component")->get_editor_property<SkelRef>("skeletal_mesh");
  } catch (const corvane::Error&) {
  }
  return {};
}

std::string _folder_of(const ActorRef& actor) {
  try {
    std::string f = actor->get_folder_path().to_string();
    // The editor gives "None" for an actor outside any folder, which becomes an empty string.
    return f == "None" ? std::string() : f;
  } catch (const corvane::Error&) {
    return {};
  }
}

}  // namespace corvane_editor
