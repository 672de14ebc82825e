#pragma once
// Which material slots a placed mesh overrides, and which materials a mesh asset has in its slots.
#include <vector>

#include "common/json.hpp"
#include "headless/assets.hpp"
#include "headless/components.hpp"

namespace corvane_editor {

// [slot index, slot name, the slot's own material name, overriding material path] per overridden
// slot, ascending. Empty when the overrides cannot be read or the component has no mesh.
corvane::Json _overrides(const unreal::Ref<unreal::StaticMeshComponent>& c,
                         unreal::Ref<unreal::StaticMesh> sm = {});
// The same from override materials given directly (one per slot, entries may be unset). Reports an
// override equal to the slot's own material only for meshes inside the link's content root.
corvane::Json _override_list(const std::vector<unreal::Ref<unreal::MaterialInterface>>& ov,
                             const unreal::Ref<unreal::StaticMesh>& sm);
// [slot name, material name, material path] per slot of the mesh; the rows read before any error.
corvane::Json _slot_mats(const unreal::Ref<unreal::StaticMesh>& sm);

}  // namespace corvane_editor
