#pragma once
// The walks over the loaded parts of one landscape and over the collision components of one part
// that the landscape functions share.
#include <functional>

#include "headless/actor.hpp"
#include "headless/landscape_collision.hpp"

namespace corvane_foliage {

// Calls `action` once for each loaded part of Landscape's landscape, in the world's actor order:
// Landscape itself always, and every other part whose landscape actor is Landscape's (when that
// landscape actor is loaded). Nothing for an empty landscape or one without a world.
void ForEachLoadedProxy(const unreal::Ref<unreal::LandscapeProxy>& Landscape,
                        const std::function<void(unreal::LandscapeProxy&)>& action);

// Calls `action` for each collision component of one part, in the part's component order.
void ForEachCollisionComponent(unreal::LandscapeProxy& Proxy,
                               const std::function<void(unreal::LandscapeHeightfieldCollisionComponent&)>& action);

}  // namespace corvane_foliage
