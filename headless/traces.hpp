#pragma once
// Line traces against the level: mesh components by their boxes (instanced ones by each instance's
// box) and landscapes by their collision surface.
#include <vector>

#include "headless/actor.hpp"
#include "headless/transform.hpp"

namespace unreal {

class World;

struct HitResult {
  Ref<PrimitiveComponent> component;
  Vector impact_point;
};

// Object-type masks: bit n stands for the collision object type n of a component.
inline constexpr unsigned ALL_STATIC_OBJECTS = 1u;

// Every hit of the segment start-end on a colliding component whose object type is in `object_types`,
// nearest to `start` first. Landscapes are hit by vertical segments only (their surface is a height
// field). Actors in `ignore` are passed through.
std::vector<HitResult> line_trace_multi_by_object_type(const World& world, const Vector& start, const Vector& end,
                                                        unsigned object_types,
                                                        const std::vector<const Actor*>& ignore = {});

}  // namespace unreal
