/*
 * Visits the loaded parts of one landscape by scanning every actor in the proxy's world and
 * keeping the proxy itself and each part that shares its landscape actor; it also visits the
 * heightfield collision components of one part.
 */
#include "CorvaneFoliageProxies.h"

#include "headless/world.hpp"

namespace corvane_foliage {

void ForEachLoadedProxy(const unreal::Ref<unreal::LandscapeProxy>& Landscape,
                        const std::function<void(unreal::LandscapeProxy&)>& action) {
  unreal::LandscapeProxy* self = Landscape.get();
  if (!self || !self->get_world()) return;
  // Null when the landscape actor is not loaded; then only the proxy itself passes the test below.
  const unreal::Landscape* owner = self->get_landscape_actor().get();
  for (const unreal::Ref<unreal::Actor>& a : self->get_world()->get_actors()) {
    auto* part = dynamic_cast<unreal::LandscapeProxy*>(a.get());
    // Parts being destroyed or pending kill are skipped, including the proxy itself.
    if (!part || part->is_actor_being_destroyed() || part->is_pending_kill()) continue;
    if (part == self || (owner && part->get_landscape_actor().get() == owner)) action(*part);
  }
}

}  // namespace corvane_foliage

namespace corvane_foliage {

void ForEachCollisionComponent(unreal::LandscapeProxy& Proxy,
                               const std::function<void(unreal::LandscapeHeightfieldCollisionComponent&)>& action) {
  // Null component references are skipped.
  for (const auto& c : Proxy.get_components<unreal::LandscapeHeightfieldCollisionComponent>())
    if (auto* col = c.get()) action(*col);
}

}  // namespace corvane_foliage
