/*
 * Gives every DecalActor a decal component under one fixed name when built, finds it again by that
 * name, and exposes both to scripts.
 */
#include "headless/decal.hpp"

namespace unreal {

DecalActor::DecalActor() { add_component<DecalComponent>("NewDecalComponent"); }
Ref<DecalComponent> DecalActor::decal() const { return find_component<DecalComponent>("NewDecalComponent"); }

UNREAL_DEFINE_CLASS(DecalComponent, k.def("decal_material", &DecalComponent::decal_material))
UNREAL_DEFINE_CLASS(DecalActor, k.def_get<DecalActor>("decal", [](const DecalActor& a) { return a.decal(); }))

}  // namespace unreal
