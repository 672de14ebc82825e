/*
 * Keeps landscape heights and weights per edit layer in shared value blocks, and reads them
 * through mix snapshots: the base layer plus each visible layer scaled by its alpha. Writes copy
 * any block that something else still holds, give new heights a fresh serial, mark the package
 * dirty and refresh component bounds. A component the write reaches is measured at once, one whose
 * heights did not change keeps its box, and any other keeps the mix in `pending` until
 * local_bounds is called. Render-target exports record a mix and queue a draw that runs later,
 * possibly on another thread. The spawn helpers build a grid and one component per cell.
 */
#include "headless/landscape.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include "headless/actor.hpp"
#include "headless/editor.hpp"
#include "headless/map_package.hpp"
#include "headless/rendering.hpp"
#include "headless/world.hpp"

namespace unreal {

// Local z is the height's distance from LANDSCAPE_ZERO_HEIGHT in steps of LANDSCAPE_Z_SCALE.
double landscape_local_z(std::uint16_t h) { return (static_cast<double>(h) - LANDSCAPE_ZERO_HEIGHT) * LANDSCAPE_Z_SCALE; }

// Inverse of landscape_local_z, rounded to the nearest step; written as !(h >= 0) so that NaN also
// gives 0, and anything above 65535 is clamped.
std::uint16_t landscape_height_of(double local_z) {
  const double h = std::round(local_z / LANDSCAPE_Z_SCALE) + LANDSCAPE_ZERO_HEIGHT;
  if (!(h >= 0.0)) return 0;
  return h > 65535.0 ? 65535 : static_cast<std::uint16_t>(h);
}

std::string to_string(LandscapeTargetLayerBlendMethod m) {
  switch (m) {
    case LandscapeTargetLayerBlendMethod::NONE: return "NONE";
    case LandscapeTargetLayerBlendMethod::FINAL_WEIGHT_BLENDING: return "FINAL_WEIGHT_BLENDING";
    case LandscapeTargetLayerBlendMethod::PREMULTIPLIED_ALPHA_BLENDING: return "PREMULTIPLIED_ALPHA_BLENDING";
  }
  // Reached only for a value outside the three named cases.
  return "NONE";
}

// Changing a layer's settings marks the owning landscape's package dirty, but only when the
// back-reference still yields a landscape that has a package.
void LandscapeEditLayer::post_edit_change(std::string_view) {
  if (auto* land = landscape_.get())
    if (auto pkg = land->get_package(); auto* p = pkg.get()) p->set_dirty_flag(true);
}

namespace {

// The loaded components of `land` (alone, or with every loaded part of it), as grid cells.
struct Cell {
  int x, y;
};
std::vector<Cell> loaded_cells(const Landscape& land, bool with_proxies) {
  std::vector<Cell> cells;
  auto take = [&](const LandscapeProxy& part) {
    for (auto& c : part.get_components<LandscapeComponent>())
      if (auto* comp = c.get()) cells.push_back({comp->section_base_x, comp->section_base_y});
  };
  take(land);
  // Other parts are found only through the world's actors, so a landscape without a world reports
  // its own components alone.
  if (with_proxies && land.get_world()) {
    for (auto& a : land.get_world()->get_actors()) {
      auto proxy = a.cast<LandscapeProxy>();
      auto* p = proxy.get();
      if (!p || p == &land) continue;
      if (p->get_landscape_actor().get() == &land) take(*p);
    }
  }
  return cells;
}

// A name for new height values, never given before.
std::uint64_t new_serial() {
  // Counts up from 1 for every landscape in the process, so serial 0 never names real values and
  // key() can use it for a mix with no base.
  static std::uint64_t last = 0;
  return ++last;
}

// Rounds to the nearest step, then clamps: -3.4 gives 0 and 70000 gives 65535.
std::uint16_t clamp_height(double h) {
  h = std::round(h);
  return h < 0.0 ? 0 : h > 65535.0 ? 65535 : static_cast<std::uint16_t>(h);
}

void mark_changed(Landscape& land) {
  if (auto pkg = land.get_package(); auto* p = pkg.get()) p->set_dirty_flag(true);
}

template <class T>
void write_rect(std::vector<T>& data, const LandscapeGrid& g, T fill, int x, int y, int w, int h,
                const std::vector<T>& values) {
  // `values` is row-major, w by h. A block not allocated yet covers the whole grid with `fill`.
  // Cells outside the grid are skipped, so a 2x2 write at x = -1 writes only its second column.
  if (w < 0 || h < 0 || values.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
    throw EditorError("landscape edit: " + std::to_string(values.size()) + " values for a " + std::to_string(w) +
                      "x" + std::to_string(h) + " rectangle");
  if (data.empty()) data.assign(g.count(), fill);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      if (g.contains(x + i, y + j))
        data[g.index(x + i, y + j)] = values[static_cast<std::size_t>(j) * static_cast<std::size_t>(w) + static_cast<std::size_t>(i)];
}

}  // namespace

// Every layer's heights and weights are dropped, so reads return zero height and weight 0 until
// written. At least one layer is kept, because the mixes treat layer 0 as the base.
void Landscape::init_grid(int x0, int y0, int size_x, int size_y) {
  if (size_x < 1 || size_y < 1 || size_x > MAX_LANDSCAPE_SIDE || size_y > MAX_LANDSCAPE_SIDE)
    throw EditorError("landscape grid of " + std::to_string(size_x) + "x" + std::to_string(size_y) +
                      " vertices is out of range");
  grid = {x0, y0, size_x, size_y};
  for (auto& l : edit_layers_) {
    l->heights.reset();
    l->weights.clear();
  }
  if (edit_layers_.empty()) add_edit_layer("Layer");
  update_component_bounds();
}

Ref<LandscapeEditLayer> Landscape::add_edit_layer(const std::string& name) {
  auto l = std::make_shared<LandscapeEditLayer>();
  l->set_name(name);
  // The layer keeps a reference back to this landscape; shared_from_this requires the landscape to
  // be owned by a shared_ptr.
  l->landscape_ = Ref<Landscape>(std::static_pointer_cast<Landscape>(shared_from_this()));
  edit_layers_.push_back(l);
  return Ref<LandscapeEditLayer>(l);
}

std::vector<Ref<LandscapeEditLayer>> Landscape::get_edit_layers_bp() const {
  check_call(*this, "get_edit_layers_bp");
  return {edit_layers_.begin(), edit_layers_.end()};
}

void Landscape::force_layers_full_update() {
  check_call(*this, "force_layers_full_update");
  // Counts the request; the bounds are brought up to date with the current mix.
  ++full_layer_updates;
  update_component_bounds();
}

void Landscape::add_target_layer(const std::string& name, const Ref<LandscapeLayerInfoObject>& info) {
  LandscapeTargetLayerSettings s;
  s.layer_info_obj = info;
  // A name already present gets fresh settings holding only `info`; a new name is appended, so
  // names keep the order in which they were first added.
  for (auto& [n, settings] : target_layers)
    if (n == name) {
      settings = s;
      return;
    }
  target_layers.emplace_back(name, s);
}

std::vector<Name> Landscape::get_target_layer_names(bool include_none) const {
  check_call(*this, "get_target_layer_names");
  std::vector<Name> out;
  // "None" comes first, ahead of the target layers in the order they were added.
  if (include_none) out.emplace_back("None");
  for (auto& [n, s] : target_layers) out.emplace_back(n);
  return out;
}

// Example: base Z0+100 and one added layer at Z0+40 with alpha 0.5 give Z0+100+20 = Z0+120, where
// Z0 is LANDSCAPE_ZERO_HEIGHT. A vertex off the grid reads Z0.
std::uint16_t LandscapeHeightMix::at(int x, int y) const {
  if (!grid.contains(x, y)) return LANDSCAPE_ZERO_HEIGHT;
  const std::size_t i = grid.index(x, y);
  double h = base ? base->values[i] : LANDSCAPE_ZERO_HEIGHT;
  for (const auto& [values, alpha] : added) h += (static_cast<double>(values->values[i]) - LANDSCAPE_ZERO_HEIGHT) * alpha;
  return clamp_height(h);
}

LandscapeHeightMix Landscape::height_mix() const {
  LandscapeHeightMix mix;
  mix.grid = grid;
  mix.component_size_quads = component_size_quads;
  if (edit_layers_.empty()) return mix;
  // Layer 0 is the base whether or not it is visible and whatever its alpha. The mix holds the
  // blocks by shared_ptr, and writes replace held blocks rather than change them, so a mix stays a
  // fixed snapshot.
  mix.base = edit_layers_[0]->heights;
  for (std::size_t k = 1; k < edit_layers_.size(); ++k) {
    const LandscapeEditLayer& l = *edit_layers_[k];
    if (l.visible && l.heights && l.heightmap_alpha > 0.0) mix.added.emplace_back(l.heights, l.heightmap_alpha);
  }
  return mix;
}

LandscapeMixKey LandscapeHeightMix::key() const {
  // Equal keys mean equal heights: every write gives a new serial, so any key that named the old
  // block stops matching.
  LandscapeMixKey k{grid.x0, grid.y0, grid.size_x, grid.size_y, component_size_quads, base ? base->serial : 0, {}};
  for (const auto& [values, alpha] : added) k.added.emplace_back(values->serial, alpha);
  return k;
}

std::uint16_t Landscape::get_height(int x, int y) const {
  if (!grid.contains(x, y) || edit_layers_.empty()) return LANDSCAPE_ZERO_HEIGHT;
  return height_mix().at(x, y);
}

// Unlike heights, weights add rather than offset. Layer 0 counts fully and another layer adds its
// alpha times its value, so 100 and 100 at alpha 0.5 give 150. Factors are positive, so only the
// top end needs a clamp.
std::uint8_t LandscapeWeightMix::at(std::size_t layer, int x, int y) const {
  if (!grid.contains(x, y)) return 0;
  const std::size_t i = grid.index(x, y);
  double w = 0.0;
  for (const auto& [values, factor] : layers[layer]) w += (*values)[i] * factor;
  w = std::round(w);
  return w > 255.0 ? 255 : static_cast<std::uint8_t>(w);
}

LandscapeWeightMix Landscape::weight_mix(const std::vector<std::string>& names) const {
  LandscapeWeightMix mix;
  mix.grid = grid;
  for (const std::string& name : names) {
    auto& adds = mix.layers.emplace_back();
    for (std::size_t k = 0; k < edit_layers_.size(); ++k) {
      const LandscapeEditLayer& l = *edit_layers_[k];
      if (k > 0 && (!l.visible || l.weightmap_alpha <= 0.0)) continue;
      auto it = l.weights.find(name);
      // A missing or empty block counts as no weight.
      if (it == l.weights.end() || !it->second || it->second->empty()) continue;
      adds.emplace_back(it->second, k == 0 ? 1.0 : l.weightmap_alpha);
    }
  }
  return mix;
}

std::uint8_t Landscape::get_weight(const std::string& layer, int x, int y) const {
  if (!grid.contains(x, y)) return 0;
  return weight_mix({layer}).at(0, x, y);
}

void Landscape::set_heights(int x, int y, int w, int h, const std::vector<std::uint16_t>& values, int edit_layer) {
  if (edit_layer < 0 || static_cast<std::size_t>(edit_layer) >= edit_layers_.size())
    throw EditorError("landscape has no edit layer " + std::to_string(edit_layer));
  LandscapeEditLayer& l = *edit_layers_[static_cast<std::size_t>(edit_layer)];
  // The key of the heights before this write lets update_component_bounds keep the boxes of
  // components the rectangle does not reach.
  Written written{x, y, w, h, height_mix().key()};
  l.modify();
  // Values someone else holds (an undo snapshot, a queued render, bounds not yet worked out) stay as
  // they are: the write goes to a copy.
  auto values_now = l.heights;
  if (!values_now || values_now.use_count() > 1) {
    auto copy = std::make_shared<LandscapeHeightValues>();
    // A new block starts from the old values so that vertices outside the rectangle keep them;
    // with no block at all, write_rect fills the grid with zero height.
    if (values_now) copy->values = values_now->values;
    values_now = std::move(copy);
  }
  write_rect<std::uint16_t>(values_now->values, grid, LANDSCAPE_ZERO_HEIGHT, x, y, w, h, values);
  // Given after the write, so that no earlier key matches these heights.
  values_now->serial = new_serial();
  l.heights = std::move(values_now);
  mark_changed(*this);
  update_component_bounds(&written);
}

void Landscape::set_weights(const std::string& layer, int x, int y, int w, int h, const std::vector<std::uint8_t>& values,
                            int edit_layer) {
  if (edit_layer < 0 || static_cast<std::size_t>(edit_layer) >= edit_layers_.size())
    throw EditorError("landscape has no edit layer " + std::to_string(edit_layer));
  LandscapeEditLayer& l = *edit_layers_[static_cast<std::size_t>(edit_layer)];
  l.modify();
  // Values someone else holds (an undo snapshot, a queued render) stay as they are.
  auto& held = l.weights[layer];
  if (!held || held.use_count() > 1)
    held = held ? std::make_shared<std::vector<std::uint8_t>>(*held) : std::make_shared<std::vector<std::uint8_t>>();
  write_rect<std::uint8_t>(*held, grid, 0, x, y, w, h, values);
  // Weights do not change heights, and weight mixes carry no key, so neither a serial nor a bounds
  // update is needed.
  mark_changed(*this);
}

std::optional<double> Landscape::get_height_at_location(double wx, double wy) const {
  const LandscapeHeightMix mix = height_mix();
  const Transform t = get_actor_transform();
  const Vector local = t.inverse_transform_location({wx, wy, 0.0});
  const int ix = static_cast<int>(std::floor(local.x)), iy = static_cast<int>(std::floor(local.y));
  bool loaded = false;
  // The point must lie inside the closed square of a loaded component, either the landscape's own
  // or a part's.
  for (const Cell& c : loaded_cells(*this, true))
    if (local.x >= c.x && local.y >= c.y && local.x <= c.x + component_size_quads && local.y <= c.y + component_size_quads)
      loaded = true;
  if (!loaded || !grid.contains(ix, iy)) return std::nullopt;
  // On the grid's last column or row the neighbour is the vertex itself, so the edge keeps its
  // height instead of being read off the grid.
  const int jx = grid.contains(ix + 1, iy) ? ix + 1 : ix, jy = grid.contains(ix, iy + 1) ? iy + 1 : iy;
  // Bilinear interpolation: local (2.25, 3.5) uses vertices x 2..3 and y 3..4 with fx = 0.25 and
  // fy = 0.5.
  const double fx = local.x - ix, fy = local.y - iy;
  const double z0 = landscape_local_z(mix.at(ix, iy)) * (1 - fx) + landscape_local_z(mix.at(jx, iy)) * fx;
  const double z1 = landscape_local_z(mix.at(ix, jy)) * (1 - fx) + landscape_local_z(mix.at(jx, jy)) * fx;
  // The whole local point is transformed back, so the actor's rotation and scale affect the z
  // returned.
  return t.transform_location({local.x, local.y, z0 * (1 - fy) + z1 * fy}).z;
}

bool Landscape::landscape_export_heightmap_to_render_target(const Ref<TextureRenderTarget2D>& rt,
                                                            bool export_height_into_rg_channel,
                                                            bool export_landscape_proxies) {
  return landscape_export_heightmap_rows_to_render_target(rt, 0, export_height_into_rg_channel,
                                                          export_landscape_proxies);
}

bool Landscape::landscape_export_heightmap_rows_to_render_target(const Ref<TextureRenderTarget2D>& rt, int first_row,
                                                                 bool export_height_into_rg_channel,
                                                                 bool export_landscape_proxies) {
  // Returns false for a null target, no loaded component or a negative first row. True means only
  // that the draw was queued. Target pixel (px, row) shows grid vertex (x0 + px, top + row), where
  // x0 and y0 are the smallest section bases.
  check_call(*this, "landscape_export_heightmap_to_render_target");
  TextureRenderTarget2D* target = rt.get();
  const std::vector<Cell> cells = loaded_cells(*this, export_landscape_proxies);
  if (!target || cells.empty() || first_row < 0) return false;
  int x0 = cells[0].x, y0 = cells[0].y;
  for (const Cell& c : cells) x0 = std::min(x0, c.x), y0 = std::min(y0, c.y);
  // What is visible now is recorded; the pixels are drawn when they are read.
  auto mix = std::make_shared<const LandscapeHeightMix>(height_mix());
  const int cs = component_size_quads, width = target->size_x;
  // Grid row of the target's first row; 64-bit so that no first row can overflow it.
  const long long top = static_cast<long long>(y0) + first_row;
  const bool rg = export_height_into_rg_channel;
  auto self = Ref<Landscape>(std::static_pointer_cast<Landscape>(shared_from_this()));
  // Drawn elsewhere (a readback), the work is not the editor's and the landscape is not touched.
  const auto editor_thread = std::this_thread::get_id();
  // Everything is captured by value. The draw fills rows [first, first + rows) of the target, and
  // each component writes the vertices of its closed square, so shared edges are written twice
  // with the same value.
  target->queue_draw([cells, mix, x0, top, cs, width, rg, self, editor_thread](std::uint8_t* out, int first, int rows) {
    // Pixels no component covers stay all zero, alpha included.
    std::fill(out, out + static_cast<std::size_t>(rows) * static_cast<std::size_t>(width) * 4, std::uint8_t{0});
    const long long band_lo = top + first, band_hi = band_lo + rows;
    std::uint64_t merged = 0;
    for (const Cell& c : cells) {
      const long long lo = std::max<long long>(c.y, band_lo), hi = std::min<long long>(c.y + cs + 1LL, band_hi);
      for (long long y = lo; y < hi; ++y) {
        std::uint8_t* line = out + static_cast<std::size_t>(y - band_lo) * static_cast<std::size_t>(width) * 4;
        for (int x = c.x; x <= c.x + cs; ++x) {
          const int px = x - x0;
          // x starts at or after x0, so px is never negative; only columns past the target's width
          // need a stop.
          if (px >= width) break;
          const std::uint16_t h = mix->at(x, static_cast<int>(y));
          ++merged;
          std::uint8_t* p = line + static_cast<std::size_t>(px) * 4;
          // The high byte goes into red. With rg, the low byte goes into green and blue is 0:
          // height 0x8123 gives (0x81, 0x23, 0, 255); without rg it gives (0x81, 0x81, 0x81, 255).
          const auto hi8 = static_cast<std::uint8_t>(h >> 8);
          p[0] = hi8;
          p[1] = rg ? static_cast<std::uint8_t>(h & 0xFF) : hi8;
          p[2] = rg ? 0 : hi8;
          p[3] = 255;
        }
      }
    }
    // merged_heights, which counts vertex reads, grows only when the draw runs on the thread that
    // queued it.
    if (std::this_thread::get_id() != editor_thread) return;
    if (Landscape* land = self.get()) land->merged_heights += merged;
  });
  return true;
}

bool Landscape::render_weightmap(const Transform& transform, const Box2D& box, const Name& layer,
                                 const Ref<TextureRenderTarget2D>& rt) {
  return render_weightmaps(transform, box, {layer}, rt);
}

bool Landscape::render_weightmaps(const Transform&, const Box2D& box, const std::vector<Name>& layers,
                                  const Ref<TextureRenderTarget2D>& rt) {
  check_call(*this, "render_weightmaps");
  TextureRenderTarget2D* target = rt.get();
  // At most 4 layers, one per channel, and each must be a target layer; otherwise nothing is
  // queued.
  if (!target || layers.empty() || layers.size() > 4 || !box.is_valid) return false;
  std::vector<std::string> names;
  for (const Name& n : layers) {
    const std::string s = n.to_string();
    const bool known = std::any_of(target_layers.begin(), target_layers.end(), [&](auto& e) { return e.first == s; });
    if (!known) return false;
    names.push_back(s);
  }
  // What is painted now is recorded; the pixels are drawn when they are read.
  auto mix = std::make_shared<const LandscapeWeightMix>(weight_mix(names));
  const int width = target->size_x;
  // Box units per target pixel.
  const double sx = (box.max.x - box.min.x) / target->size_x, sy = (box.max.y - box.min.y) / target->size_y;
  const double bx = box.min.x, by = box.min.y;
  target->queue_draw([mix, width, sx, sy, bx, by](std::uint8_t* out, int first, int rows) {
    for (int py = first; py < first + rows; ++py) {
      // The pixel centre is mapped into the box and rounded to the nearest vertex. Box 0..8 over 4
      // pixels gives sy = 2, so rows 0 and 1 read vertices 1 and 3. Channels without a layer stay
      // 0, alpha is 255, and vertices off the grid read 0.
      const int y = static_cast<int>(std::floor(by + (py + 0.5) * sy + 0.5));
      std::uint8_t* line = out + static_cast<std::size_t>(py - first) * static_cast<std::size_t>(width) * 4;
      for (int px = 0; px < width; ++px) {
        const int x = static_cast<int>(std::floor(bx + (px + 0.5) * sx + 0.5));
        std::uint8_t* p = line + static_cast<std::size_t>(px) * 4;
        p[0] = p[1] = p[2] = 0;
        p[3] = 255;
        for (std::size_t i = 0; i < mix->layers.size(); ++i) p[i] = mix->at(i, x, y);
      }
    }
  });
  return true;
}

namespace {

// The bounds of `comp` over the merged heights of `mix`; counts the work on the landscape when it is
// still there.
Box component_box(const LandscapeComponent& comp, const LandscapeHeightMix& mix, Landscape* land) {
  // Scans every vertex of the component's closed square, (cs+1) squared of them: 4096 for cs = 63.
  // The box spans that square in x and y and the lowest to highest merged height in z.
  const int cs = mix.component_size_quads;
  std::uint16_t lo = 65535, hi = 0;
  for (int y = comp.section_base_y; y <= comp.section_base_y + cs; ++y)
    for (int x = comp.section_base_x; x <= comp.section_base_x + cs; ++x) {
      const std::uint16_t h = mix.at(x, y);
      lo = std::min(lo, h);
      hi = std::max(hi, h);
    }
  if (land) land->merged_heights += static_cast<std::uint64_t>(cs + 1) * static_cast<std::uint64_t>(cs + 1);
  Box b;
  b.add({double(comp.section_base_x), double(comp.section_base_y), landscape_local_z(lo)});
  b.add({double(comp.section_base_x + cs), double(comp.section_base_y + cs), landscape_local_z(hi)});
  return b;
}

Landscape* landscape_of(const LandscapeComponent& comp) {
  // A component whose owner is not a LandscapeProxy has no landscape, so its work is not counted.
  const auto* part = dynamic_cast<const LandscapeProxy*>(comp.get_owner());
  return part ? part->get_landscape_actor().get() : nullptr;
}

}  // namespace

Box LandscapeComponent::local_bounds() const {
  // A deferred mix is measured on the first call only; later calls return the stored box with no
  // further scan.
  if (pending) {
    box = component_box(*this, *pending, landscape_of(*this));
    box_key = std::move(pending_key);
    pending.reset();
    pending_key.reset();
  }
  return box;
}

void Landscape::update_component_bounds(const Written* written) {
  // An empty grid leaves every box as it is.
  if (grid.count() == 0) return;
  const int cs = component_size_quads;
  auto mix = std::make_shared<const LandscapeHeightMix>(height_mix());
  auto key = std::make_shared<const LandscapeMixKey>(mix->key());
  auto same = [](const std::shared_ptr<const LandscapeMixKey>& a, const LandscapeMixKey& b) { return a && *a == b; };
  auto fit = [&](LandscapeProxy& part) {
    for (auto& c : part.get_components<LandscapeComponent>()) {
      LandscapeComponent* comp = c.get();
      if (!comp) continue;
      // A component covers vertices base..base+cs and the write covers x..x+w-1. With cs = 63 and
      // base 63, a write at x = 0, w = 64 reaches the shared vertex 63 and counts as touched; w =
      // 63 does not.
      const bool touched = written && written->x <= comp->section_base_x + cs &&
                           comp->section_base_x < written->x + written->w &&
                           written->y <= comp->section_base_y + cs && comp->section_base_y < written->y + written->h;
      // A component still waiting on a deferred mix has a box older than its pending heights, so
      // it is never kept on the "before" key; instead the else branch gives it the newer mix.
      if (comp->box_key == key || same(comp->box_key, *key) ||
          (written && !touched && !comp->pending && same(comp->box_key, written->before))) {
        // Worked out for these heights already (or for heights that differ only where the write
        // went, which this component does not reach).
        comp->box_key = key;
        comp->pending.reset();
        comp->pending_key.reset();
      } else if (touched) {
        comp->box = component_box(*comp, *mix, this);
        comp->box_key = key;
        comp->pending.reset();
        comp->pending_key.reset();
      } else {
        comp->pending = mix;
        comp->pending_key = key;
      }
    }
  };
  fit(*this);
  if (World* w = get_world())
    for (auto& a : w->get_actors()) {
      auto proxy = a.cast<LandscapeProxy>();
      if (auto* p = proxy.get(); p && p != this && p->get_landscape_actor().get() == this) fit(*p);
    }
}

void Landscape::fix_identity_after_restore() {
  // After a restore, each layer's back-reference is pointed at this object again.
  Actor::fix_identity_after_restore();
  auto self = Ref<Landscape>(std::static_pointer_cast<Landscape>(shared_from_this()));
  for (auto& l : edit_layers_) l->landscape_ = self;
}

UNREAL_DEFINE_CLASS(LandscapeLayerInfoObject, k.def("layer_name", &LandscapeLayerInfoObject::layer_name)
                                                   .def("blend_method", &LandscapeLayerInfoObject::blend_method)
                                                   .def("blend_group", &LandscapeLayerInfoObject::blend_group)
                                                   .def("layer_usage_debug_color",
                                                        &LandscapeLayerInfoObject::layer_usage_debug_color))
UNREAL_DEFINE_CLASS(LandscapeTargetLayerSettings,
                    k.def("layer_info_obj", &LandscapeTargetLayerSettings::layer_info_obj)
                        .def("reimport_layer_file_path", &LandscapeTargetLayerSettings::reimport_layer_file_path))
UNREAL_DEFINE_CLASS(LandscapeEditLayer, k.def("visible", &LandscapeEditLayer::visible)
                                            .def("locked", &LandscapeEditLayer::locked)
                                            .def("heightmap_alpha", &LandscapeEditLayer::heightmap_alpha)
                                            .def("weightmap_alpha", &LandscapeEditLayer::weightmap_alpha))

}  // namespace unreal

namespace unreal {

Ref<Landscape> spawn_landscape(World& w, const Transform& t, int cs, int nx, int ny, const std::string& name) {
  // Neighbouring components share their edge vertices, so nx components of cs quads need cs*nx+1
  // vertices: 127 for cs = 63 and nx = 2. init_grid raises when that exceeds MAX_LANDSCAPE_SIDE.
  if (cs < 1 || nx < 1 || ny < 1) throw EditorError("spawn_landscape: empty landscape");
  auto land = w.spawn<Landscape>(t, name);
  // Set before the cells are added, because add_landscape_cell reads the size from the landscape.
  land->component_size_quads = cs;
  land->init_grid(0, 0, cs * nx + 1, cs * ny + 1);
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) add_landscape_cell(*land, i * cs, j * cs);
  return land;
}

Ref<LandscapeStreamingProxy> spawn_landscape_proxy(World& w, const Ref<Landscape>& land, const std::string& name) {
  // The part starts at the landscape's transform and is linked to it, so loaded_cells and
  // update_component_bounds find it through the world.
  auto proxy = w.spawn<LandscapeStreamingProxy>(land->get_actor_transform(), name);
  proxy->set_landscape_actor(land);
  return proxy;
}

Ref<LandscapeComponent> add_landscape_cell(LandscapeProxy& part, int sx, int sy) {
  auto land = part.get_landscape_actor();
  // Without a landscape actor the cell gets 63 quads, and its box is not measured from heights.
  const int cs = land.get() ? land->component_size_quads : 63;
  auto c = part.add_landscape_component({{double(sx), double(sy), 0.0}, {double(sx + cs), double(sy + cs), 0.0}}, sx, sy);
  if (auto* l = land.get()) {
    const LandscapeHeightMix mix = l->height_mix();
    // Measured and keyed at once, so update_component_bounds can keep this box while the heights
    // stay the same.
    c->box = component_box(*c, mix, l);
    c->box_key = std::make_shared<const LandscapeMixKey>(mix.key());
  }
  return c;
}

}  // namespace unreal
