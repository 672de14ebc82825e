#pragma once
// Height map export: the terrain exchange folder, the editor world used for render targets, the
// edit layers that add to the heights, the paint-layer list, and the height and base-layer images.
#include <string>
#include <utility>
#include <vector>

#include "editor_link/landscape/layout.hpp"
#include "headless/actor.hpp"

namespace unreal {
class World;
}

namespace corvane_editor {

// One paint layer: its name and whether it is weight-blended.
struct PaintLayerEntry {
  std::string name;
  bool wb = true;
  auto operator<=>(const PaintLayerEntry&) const = default;
};

// The "terrain" sub-folder of the exchange folder, created (with its parents) when missing.
std::string _ter_dir();
// The editor world: the world context of render targets and captures.
unreal::World* _ter_world();

// Writes the heights of the loaded rectangle of `lay` as terrain/<name>.png (one pixel per vertex,
// the engine's encoding) and returns its path. Raises "heightmap export failed" when the engine
// reports failure; the render target is released however the call ends.
std::string _ter_export(const unreal::Ref<unreal::Landscape>& land, const TerrainLayout& lay, const std::string& name);

// The edit layers after the first that are visible with a height alpha above 0, in layer order;
// a layer whose properties cannot be read is left out.
std::vector<unreal::Ref<unreal::LandscapeEditLayer>> _ter_other_layers(const unreal::Ref<unreal::Landscape>& land);

// The base-layer heights: `others` hidden for the time of one _ter_export, then shown again, the
// layers fully updated after each, and a package that had no unsaved changes before (as the helper
// plugin tells) marked clean again. Errors reach the caller after the restore.
std::string _ter_export_base(const unreal::Ref<unreal::Landscape>& land, const TerrainLayout& lay,
                             const std::string& name,
                             const std::vector<unreal::Ref<unreal::LandscapeEditLayer>>& others);

// The paint layers that have layer info, sorted; when the target layers cannot be read, every
// name of get_target_layer_names(false), each weight-blended.
std::vector<PaintLayerEntry> _ter_layers(const unreal::Ref<unreal::Landscape>& land);

}  // namespace corvane_editor
