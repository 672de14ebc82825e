#pragma once
// A glTF material translated into the settings of an instance of the editor's glTF parent
// materials: which parent (the Substrate master, or a classic instance by shading kind, alpha mode
// and sidedness), the blend-mode and two-sided overrides, and the scalar, vector, static switch and
// texture parameters that differ from the parent's own defaults.
#include "common/json.hpp"

namespace corvane_editor {

// "/InterchangeAssets/gltf/MaterialInstances/%s.%s", filled twice with the instance name.
inline constexpr const char* GLTF_PARENT_MI = "/InterchangeAssets/gltf/MaterialInstances/%s.%s";

// The value record of glTF material `gm` of document `js` (only its "textures" and "samplers" are
// read): {"parent", "blend", "two_sided", "scalars", "vectors", "switches", "textures"}, always all
// seven; "textures" maps parameter names to glTF texture indices inside js["textures"]. `sub`:
// whether the project renders with Substrate. Raises corvane::Error for values of the wrong type.
corvane::Json _gltf_values(const corvane::Json& gm, const corvane::Json& js, bool sub);

// Whether the project renders with Substrate: "r.Substrate" is not 0, or cannot be read.
bool _substrate();

}  // namespace corvane_editor
