#pragma once
// Material slot assignment from Blender: into a link-owned static mesh asset, as per-actor
// overrides (or into the mesh asset) of a static mesh actor, or into a link-owned skeletal mesh.
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "editor_link/link/state.hpp"
#include "headless/assets.hpp"

namespace corvane_editor {

// One slot entry of an "assign" message: [Blender slot index, slot name, material object path].
struct SlotEntry {
  long long i = 0;
  std::string name;  // "" when the sender names no slot
  std::string path;  // "" for no material
};

// The entries of a "slots" list (missing or null: none). Raises corvane::Error for an entry that is
// not a list of exactly three values, a slot index that is no whole number, or a name or path
// that is no text.
std::vector<SlotEntry> slot_entries(const corvane::Json& slots);

// The Unreal slot of `sm` (may be none) that Blender's slot stands for: the first slot whose name,
// or else whose material's name, matches `name` by material key; failing that `index` when it is
// within max(slot count, 1); else nothing. A negative index names no slot.
std::optional<int> _slot_index(const unreal::Ref<unreal::StaticMesh>& sm, const std::string& name, long long index);

// "assign": the asset form (no "id"), the static-mesh actor form or the skeletal form.
void _h_assign(const corvane::Json& m);

// The skeletal form: slots of a link-owned skeletal mesh set by slot name, imported slot name or
// index, written back and saved once when any changed.
void _assign_skel(const ActorRef& a, const std::vector<SlotEntry>& slots);

}  // namespace corvane_editor
