#pragma once
// Height displacement on glTF material instances: moving an instance onto the displacement parent
// material (remembering its former parent), feeding the height texture and the displacement values,
// sizing the displacement range, and moving it back when a request carries no displacement.
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "headless/materials.hpp"

namespace corvane_editor {

// Applies the HeightDisplacement record `disp` to the instance `mi` (or removes displacement when
// `disp` is null or empty). Height textures live in MAT_ROOT/base/Displacement; with `cleanup` the
// other assets there are queued for the delayed clean-up. Returns the height texture when
// displacement was applied, else nothing; `mi` that is not a MaterialInstanceConstant is left alone.
std::vector<unreal::Ref<unreal::Object>> _apply_displacement(const unreal::Ref<unreal::Object>& mi, const corvane::Json& disp,
                                                             const std::string& base, bool cleanup);

// Live edit: when `params` holds "DisplacementScale" and `mi` is on the displacement parent, the
// displacement values are computed again (mid-level from "DisplacementMidlevel", else 0.5).
void _disp_params(const unreal::Ref<unreal::Object>& mi, const corvane::Json& params);

// The displacement range for a scale and mid-level: 8 doubled while below the need and 1e6.
double disp_range(double scale, double mid);

// Writes "DisplacementScale", "DisplacementMidlevel", "DisplacementRange", then the override.
void _disp_values(const unreal::Ref<unreal::MaterialInstanceConstant>& mi, double scale, double mid);

// Sets the displacement-scaling override to (rng, 0.5), or switches it off for nothing.
void _disp_override(const unreal::Ref<unreal::MaterialInstanceConstant>& mi, std::optional<double> rng);

// Whether the instance's parent is the displacement parent material.
bool _on_disp_master(const unreal::Ref<unreal::MaterialInstanceConstant>& mi);

// The names of the texture parameters the instance overrides.
std::vector<std::string> _texture_overrides(const unreal::Ref<unreal::MaterialInstanceConstant>& mi);

}  // namespace corvane_editor
