#pragma once
// Decals: an actor that projects one material onto the surfaces around it.
#include "headless/actor.hpp"

namespace unreal {

class DecalComponent : public SceneComponent {
  UNREAL_OBJECT(DecalComponent, SceneComponent)
 public:
  Ref<MaterialInterface> decal_material;
  Ref<MaterialInterface> get_decal_material() const { return decal_material; }
  void set_decal_material(const Ref<MaterialInterface>& m) { decal_material = m; }
};

class DecalActor : public Actor {
  UNREAL_OBJECT(DecalActor, Actor)
 public:
  DecalActor();
  Ref<DecalComponent> decal() const;
};

}  // namespace unreal
