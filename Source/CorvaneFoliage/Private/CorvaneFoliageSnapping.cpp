// Foliage snapping to the landscape surface: the project's mode, marking a box for the next
// collision rebuild, and snapping now.
#include "CorvaneFoliageLibrary.h"
#include "CorvaneFoliageProxies.h"
#include "headless/editor.hpp"

using unreal::LandscapeHeightfieldCollisionComponent;
using unreal::LandscapeProxy;

namespace {
int snapping_mode() { return unreal::editor().landscape_settings.foliage_snapping_mode; }

// The box exactly as given: the corners are neither swapped nor reordered.
unreal::Box snap_box(const unreal::Vector& lo, const unreal::Vector& hi) {
  unreal::Box b;
  b.min = lo;
  b.max = hi;
  return b;
}

int for_each_collision(const unreal::Ref<LandscapeProxy>& Landscape,
                       const std::function<void(LandscapeHeightfieldCollisionComponent&)>& action) {
  int count = 0;
  corvane_foliage::ForEachLoadedProxy(Landscape, [&](LandscapeProxy& part) {
    corvane_foliage::ForEachCollisionComponent(part, [&](LandscapeHeightfieldCollisionComponent& c) {
      action(c);
      ++count;
    });
  });
  return count;
}
}  // namespace

std::string UCorvaneFoliageLibrary::GetFoliageSnappingMode() {
  switch (snapping_mode()) {
    case 1: return "SnapUnderBrushOnly";
    case 2: return "SnapEverywhere";
    default: return "DontSnap";
  }
}

int UCorvaneFoliageLibrary::MarkFoliageSnapArea(const unreal::Ref<LandscapeProxy>& Landscape,
                                                const unreal::Vector& BoxMin, const unreal::Vector& BoxMax) {
  const unreal::Box box = snap_box(BoxMin, BoxMax);
  return for_each_collision(Landscape, [&](LandscapeHeightfieldCollisionComponent& c) {
    c.mark_area_for_snap_foliage_instances(box);
  });
}

int UCorvaneFoliageLibrary::SnapFoliageToLandscape(const unreal::Ref<LandscapeProxy>& Landscape,
                                                   const unreal::Vector& BoxMin, const unreal::Vector& BoxMax) {
  // The editor's own sculpt brush leaves foliage in place in this mode too.
  if (snapping_mode() == 0) return -1;
  const unreal::Box box = snap_box(BoxMin, BoxMax);
  return for_each_collision(Landscape, [&](LandscapeHeightfieldCollisionComponent& c) { c.snap_foliage_instances(box); });
}
