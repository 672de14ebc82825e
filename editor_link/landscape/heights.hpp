#pragma once
// Height map export: the terrain exchange folder, the editor world used for render targets, the
// edit layers that add to the heights, the paint-layer list, and the height and base-layer images.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "editor_link/landscape/layout.hpp"
#include "editor_link/scene/folders.hpp"
#include "headless/actor.hpp"

namespace unreal {
class TextureRenderTarget2D;
class World;
}

namespace corvane_editor {

// One paint layer: its name and whether it is weight-blended.
struct PaintLayerEntry {
  std::string name;
  bool wb = true;
  auto operator<=>(const PaintLayerEntry&) const = default;
};

// The "terrain" sub-folder of the exchange folder, made when missing and never through a link, held
// open: the terrain images are written into it through its handle. Raises corvane::Error naming it.
Folder _ter_folder();
// Its path.
std::string _ter_dir();
// The editor world: the world context of render targets and captures.
unreal::World* _ter_world();

// zlib level of the terrain images Blender reads (heights, paint). Deflating the 65 MB of scan lines
// of a 4,033 x 4,033 height image took 0.77 s at level 1 (24.8 MB), 0.88 s at 2 (23.8 MB), 1.34 s
// at 3 (22.4 MB) and 6.93 s at 6 (20.3 MB): past level 2 each byte saved costs far more time than
// Blender saves reading it from the same disk.
inline constexpr int TER_EXPORT_PNG_LEVEL = 2;
// zlib level of the images that are thrown away (the priming export): the fastest level serves.
inline constexpr int TER_PROBE_PNG_LEVEL = 1;

// Writes the heights of the loaded rectangle of `lay` as terrain/<name>.png (one pixel per vertex,
// the engine's encoding) at zlib level `png_level` and returns its path. Raises "heightmap export
// failed" when the engine reports failure; the render target is released however the call ends.
std::string _ter_export(const unreal::Ref<unreal::Landscape>& land, const TerrainLayout& lay, const std::string& name,
                        int png_level = TER_EXPORT_PNG_LEVEL);

// Writes `rt` as the PNG `file` of the held terrain folder at zlib level `png_level` (the editor
// writes it beside that name and renames it into place, through the folder's handle) and returns
// its path. Raises as export_render_target does, the text naming the folder by its own path; a
// write that fails says "could not write <file>: <reason>", as a failed save does.
std::string _ter_write_target(const unreal::Ref<unreal::TextureRenderTarget2D>& rt, const Folder& terrain,
                              const std::string& file, int png_level);

// Raises unless a render target of `width` x `height` pixels can be made.
void check_render_size(long long width, long long height);

// Runs `use` on a new `width` x `height` RGBA8 render target of the editor world and releases the
// target however `use` ends. A size no render target takes raises before anything is made.
void with_render_target(long long width, long long height,
                        const std::function<void(const unreal::Ref<unreal::TextureRenderTarget2D>&)>& use);

// Rows `first_row` to first_row + rows - 1 of the image _ter_export writes of `lay`, pixel for
// pixel, rendered into a transient render target of that band that `use` reads before it is
// released. Raises "heightmap export failed" as _ter_export does.
void render_height_rows(const unreal::Ref<unreal::Landscape>& land, const TerrainLayout& lay, int first_row, int rows,
                        const std::function<void(unreal::TextureRenderTarget2D&)>& use);

// The edit layers after the first that are visible with a height alpha above 0, in layer order;
// a layer whose properties cannot be read is left out.
std::vector<unreal::Ref<unreal::LandscapeEditLayer>> _ter_other_layers(const unreal::Ref<unreal::Landscape>& land);

// The base-layer heights: `others` hidden for the time of one _ter_export, then shown again, the
// layers fully updated after each, and a package that had no unsaved changes before (as the helper
// plugin tells) marked clean again. Errors reach the caller after the restore.
std::string _ter_export_base(const unreal::Ref<unreal::Landscape>& land, const TerrainLayout& lay,
                             const std::string& name,
                             const std::vector<unreal::Ref<unreal::LandscapeEditLayer>>& others);

// Runs `use` with `others` hidden, as _ter_export_base exports: the layers fully updated after
// hiding and after showing again, and a package that had no unsaved changes before marked clean
// again. Errors reach the caller after the restore.
void with_base_layer_only(const unreal::Ref<unreal::Landscape>& land,
                          const std::vector<unreal::Ref<unreal::LandscapeEditLayer>>& others,
                          const std::function<void()>& use);

// The paint layers that have layer info, sorted; when the target layers cannot be read, every
// name of get_target_layer_names(false), each weight-blended.
std::vector<PaintLayerEntry> _ter_layers(const unreal::Ref<unreal::Landscape>& land);

}  // namespace corvane_editor
