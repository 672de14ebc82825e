#pragma once
// Paint-layer export: the weights of a landscape's paint layers written four to an RGBA PNG, each
// layer described by a PaintChannel record, and the blend group of every target layer.
#include <string>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "editor_link/landscape/heights.hpp"
#include "headless/landscape.hpp"

namespace corvane_editor {

// The render region of a layout: grid units, half a quad beyond `ext` on every side, so that each
// pixel of the (x1 - x0 + 1) x (y1 - y0 + 1) image is centred on one vertex.
unreal::Box2D _ter_layer_box(const TerrainLayout& lay);

// Layer name -> blend-group key ("METHOD:group", null for blend method NONE, "wb" when the method
// cannot be read), in the landscape's order. Editor errors never leave it: a walk that fails keeps
// what it found.
std::vector<std::pair<std::string, corvane::Json>> _ter_blend_groups(const unreal::Ref<unreal::Landscape>& land);

// Renders `layers` into terrain/<base>_w<k>.png, layers 4k..4k+3 into channels 0..3 of file k, and
// returns one {"name", "file", "ch", "wb", "bg"} record per layer in input order. The files are
// deflated at zlib level `png_level`. Raises "weightmap render failed" when the engine reports
// failure; each render target is released however the call ends, and files written before stay.
corvane::Json _ter_export_layers(const unreal::Ref<unreal::Landscape>& land, const TerrainLayout& lay,
                                 const std::string& base, const std::vector<PaintLayerEntry>& layers,
                                 int png_level = TER_EXPORT_PNG_LEVEL);

// Rows `first_row` to first_row + rows - 1 of the weightmap image that _ter_export_layers writes
// for the group `layers` (one to four of them), pixel for pixel, rendered into a transient render
// target of that band that `use` reads before it is released. Raises "weightmap render failed" as
// _ter_export_layers does.
void render_paint_rows(const unreal::Ref<unreal::Landscape>& land, const TerrainLayout& lay,
                       const std::vector<PaintLayerEntry>& layers, int first_row, int rows,
                       const std::function<void(unreal::TextureRenderTarget2D&)>& use);

// Renders the weightmap image that _ter_export_layers writes for the group `layers` (one to four of
// them) into `rt`, a render target of the layout's image size. Raises "weightmap render failed" as
// _ter_export_layers does.
void render_paint_group(const unreal::Ref<unreal::Landscape>& land, const TerrainLayout& lay,
                        const std::vector<PaintLayerEntry>& layers,
                        const unreal::Ref<unreal::TextureRenderTarget2D>& rt);

}  // namespace corvane_editor
