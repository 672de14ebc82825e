#pragma once
// Height displacement on glTF material instances: moving an instance onto the displacement parent
// material (remembering its former parent), feeding the height texture and the displacement values,
// sizing the displacement range, and moving it back when a request carries no displacement.
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "editor_link/graphmat/height.hpp"
#include "editor_link/scene/exchange_file.hpp"
#include "headless/materials.hpp"

namespace corvane_editor {

// A HeightDisplacement record, read and checked and its height map opened: what can refuse it
// before anything is imported. Without a file the request carries no displacement.
struct HeightDisp {
  std::optional<ExchangeFile> file;
  std::string name;
  unreal::LinearColor xf{0.0, 0.0, 1.0, 1.0};
  double rot = 0.0, uv = 0.0, scale = 0.0, midlevel = 0.5;
};

// Reads `disp` (null or empty: no displacement). Raises "disp must be a mapping, not %s", "missing
// key 'file'", "'file' must be a text", the refusals of the height map file (_open_height), "xf must
// be four numbers: %r" and those of a value that is no number.
HeightDisp _read_disp(const corvane::Json& disp);

// Applies the displacement record `disp` to the instance `mi` (or removes displacement when it
// carries none). Height textures live in MAT_ROOT/base/Displacement; with `cleanup` the other
// assets there are queued for the delayed clean-up. Returns the height texture when displacement
// was applied, else nothing; `mi` that is not a MaterialInstanceConstant is left alone. A height
// map that does not import is refused before anything else changes. With `later` the step saves
// nothing: its imports and the assets it makes join that put-back, and what it would save is named
// there.
std::vector<unreal::Ref<unreal::Object>> _apply_displacement(const unreal::Ref<unreal::Object>& mi, const HeightDisp& disp,
                                                             const std::string& base, bool cleanup,
                                                             SaveLater* later = nullptr);
// The same for the record as Blender sent it, read by _read_disp when `mi` is an instance.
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
