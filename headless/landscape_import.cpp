// Imports into a landscape from render targets: the heights and paint weights that come back from
// outside the editor after they were drawn into a target of the loaded rectangle's size.
#include <algorithm>
#include <climits>

#include "headless/actor.hpp"
#include "headless/editor.hpp"
#include "headless/rendering.hpp"
#include "headless/world.hpp"

namespace unreal {
namespace {

struct LoadedCell {
  int x, y;
};

// The section bases of the loaded components of the landscape and of its streaming proxies.
std::vector<LoadedCell> cells_of(const Landscape& land) {
  std::vector<LoadedCell> cells;
  auto take = [&](const LandscapeProxy& part) {
    for (auto& c : part.get_components<LandscapeComponent>())
      if (auto* comp = c.get()) cells.push_back({comp->section_base_x, comp->section_base_y});
  };
  take(land);
  if (World* w = land.get_world())
    for (auto& a : w->get_actors()) {
      auto* p = a.cast<LandscapeProxy>().get();
      if (p && p != &land && p->get_landscape_actor().get() == &land) take(*p);
    }
  return cells;
}

// Writes the target's pixels, read by `value`, into each loaded cell through `write` (x, y, side,
// values). False when the target is missing, nothing is loaded or the sizes differ.
template <class T, class Value, class Write>
bool import_cells(const Landscape& land, const Ref<TextureRenderTarget2D>& rt, Value value, Write write) {
  TextureRenderTarget2D* target = rt.get();
  const std::vector<LoadedCell> cells = cells_of(land);
  if (!target || cells.empty()) return false;
  int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
  const int cs = land.component_size_quads;
  for (const LoadedCell& c : cells) {
    x0 = std::min(x0, c.x), y0 = std::min(y0, c.y);
    x1 = std::max(x1, c.x + cs), y1 = std::max(y1, c.y + cs);
  }
  if (target->size_x != x1 - x0 + 1 || target->size_y != y1 - y0 + 1) return false;
  const int side = cs + 1;
  for (const LoadedCell& c : cells) {
    std::vector<T> values(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        values[static_cast<std::size_t>(y) * static_cast<std::size_t>(side) + static_cast<std::size_t>(x)] =
            value(target->pixel(c.x - x0 + x, c.y - y0 + y));
    write(c.x, c.y, side, values);
  }
  return true;
}

bool has_edit_layer(const Landscape& land, int index) {
  return index >= 0 && static_cast<std::size_t>(index) < land.get_edit_layers_bp().size();
}

}  // namespace

bool Landscape::landscape_import_heightmap_from_render_target(const Ref<TextureRenderTarget2D>& rt, bool,
                                                              int edit_layer_index) {
  editor().faults.check("Landscape.landscape_import_heightmap_from_render_target");
  if (!has_edit_layer(*this, edit_layer_index)) return false;
  return import_cells<std::uint16_t>(
      *this, rt, [](const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); },
      [&](int x, int y, int side, const std::vector<std::uint16_t>& v) {
        set_heights(x, y, side, side, v, edit_layer_index);
      });
}

bool Landscape::landscape_import_weightmap_from_render_target(const Ref<TextureRenderTarget2D>& rt,
                                                              const std::string& layer_name, int edit_layer_index) {
  editor().faults.check("Landscape.landscape_import_weightmap_from_render_target");
  if (!has_edit_layer(*this, edit_layer_index)) return false;
  const bool known = std::any_of(target_layers.begin(), target_layers.end(),
                                 [&](const auto& l) { return l.first == layer_name; });
  if (!known) return false;
  return import_cells<std::uint8_t>(
      *this, rt, [](const std::uint8_t* p) { return p[0]; },
      [&](int x, int y, int side, const std::vector<std::uint8_t>& v) {
        set_weights(layer_name, x, y, side, side, v, edit_layer_index);
      });
}

}  // namespace unreal
