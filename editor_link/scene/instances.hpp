#pragma once
// The helper plugin's function library, and what the link asks about instanced components: their
// change signature, the foliage type they draw, whether they are grass, and how Blender may edit them.
#include <memory>
#include <string>

#include "headless/actor.hpp"
#include "headless/components.hpp"
#include "headless/foliage.hpp"
#include "headless/reflection.hpp"

namespace corvane_editor {

// The plugin's library class (its current name, else its former one), or nullptr when the plugin
// is not loaded. Looked up on every call, so a plugin loaded later is found.
std::shared_ptr<const unreal::ScriptClass> _kvxf();

// "<count>:<crc32 hex>" from the plugin; the plain instance count without it or when its call fails.
std::string _inst_sig(const unreal::Ref<unreal::InstancedStaticMeshComponent>& c);

// The foliage type a component of a foliage actor draws, or nothing.
unreal::Ref<unreal::FoliageType> _foliage_type_of(const unreal::Ref<unreal::Actor>& actor,
                                                  const unreal::Ref<unreal::ActorComponent>& c);

// Landscape grass, which the editor grows by itself.
bool _is_grass(const unreal::Ref<unreal::Actor>& actor, const unreal::Ref<unreal::ActorComponent>& c);

// "foliage", "ism", or "" for read-only instances.
std::string _inst_edit_kind(const unreal::Ref<unreal::Actor>& actor, const unreal::Ref<unreal::ActorComponent>& c);

}  // namespace corvane_editor
