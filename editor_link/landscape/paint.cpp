/*
 * Renders a landscape's paint-layer weights into images whose pixels each sit on one grid vertex.
 * _ter_layer_box turns a TerrainLayout into the render region, and render_group draws one to four
 * layers in a single engine pass. _ter_export_layers splits the layer list into groups of four,
 * writes each group to a PNG in the terrain folder, and describes every layer by its file, channel
 * and blend-group key from _ter_blend_groups. render_paint_rows and render_paint_group produce the
 * same pixels for a band of rows or into a caller's target.
 */
#include "editor_link/landscape/paint.hpp"

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "headless/rendering.hpp"

namespace corvane_editor {

using corvane::Json;
using unreal::Ref;

unreal::Box2D _ter_layer_box(const TerrainLayout& lay) {
  unreal::Box2D b;
  // With ext [0, 0, 63, 63] the box spans -0.5 to 63.5 on both axes: 64 units over 64 pixels, one
  // quad per pixel, each pixel centred on an integer vertex.
  b.min = {static_cast<double>(lay.ext[0]) - 0.5, static_cast<double>(lay.ext[1]) - 0.5};
  b.max = {static_cast<double>(lay.ext[2]) + 0.5, static_cast<double>(lay.ext[3]) + 0.5};
  b.is_valid = true;
  return b;
}

std::vector<std::pair<std::string, Json>> _ter_blend_groups(const Ref<unreal::Landscape>& land) {
  std::vector<std::pair<std::string, Json>> out;
  try {
    const auto targets = land->get_editor_property<unreal::LandscapeTargetLayers>("target_layers");
    for (const auto& [name, settings] : targets) {
      const auto info = settings.get_editor_property<Ref<unreal::LandscapeLayerInfoObject>>("layer_info_obj");
      // A target layer without a live layer-info object gets no entry here; _ter_export_layers
      // then gives it its own key.
      if (info.expired()) continue;
      Json key;
      try {
        const auto method = info->get_editor_property<unreal::LandscapeTargetLayerBlendMethod>("blend_method");
        if (method != unreal::LandscapeTargetLayerBlendMethod::NONE) {
          std::string group;
          try {
            group = info->get_editor_property<unreal::Name>("blend_group").to_string();
          } catch (const corvane::Error&) {
            // An unreadable group name leaves the key as "METHOD:" with nothing after the colon.
            group.clear();
          }
          key = unreal::to_string(method) + ":" + group;
        }
      } catch (const corvane::Error&) {
        key = "wb";
      }
      out.emplace_back(name, std::move(key));
    }
  } catch (const corvane::Error&) {
    // The walk stops; what was found stands.
  }
  return out;
}

namespace {

// One render pass of a group of up to four layers over `box` into `rt`, each layer into its channel.
void render_group(const Ref<unreal::Landscape>& land, const unreal::Transform& xf, const unreal::Box2D& box,
                  const PaintLayerEntry* layers, std::size_t n, const Ref<unreal::TextureRenderTarget2D>& rt) {
  bool ok = false;
  // One layer uses the single-layer render; several are rendered in one pass from a list of names
  // in channel order.
  if (n == 1) {
    ok = land->render_weightmap(xf, box, layers[0].name, rt);
  } else {
    std::vector<unreal::Name> names;
    for (std::size_t k = 0; k < n; ++k) names.emplace_back(layers[k].name);
    ok = land->render_weightmaps(xf, box, names, rt);
  }
  if (!ok) throw corvane::Error("weightmap render failed");
}

}  // namespace

void render_paint_rows(const Ref<unreal::Landscape>& land, const TerrainLayout& lay,
                       const std::vector<PaintLayerEntry>& layers, int first_row, int rows,
                       const std::function<void(unreal::TextureRenderTarget2D&)>& use) {
  // The band's own box: the same pixel size as the whole image's (one quad), so each pixel is centred
  // on the same vertex as in the whole render.
  unreal::Box2D box = _ter_layer_box(lay);
  // E.g. with y0 = 0, first_row 10 and rows 8 the box spans 9.5 to 17.5, so the band's pixels sit
  // on vertex rows 10 to 17 at full width.
  box.min.y += first_row;
  box.max.y = box.min.y + rows;
  const unreal::Transform xf = land->get_actor_transform();
  with_render_target(lay.width(), rows, [&](const auto& rt) {
    render_group(land, xf, box, layers.data(), layers.size(), rt);
    use(*rt.get());
  });
}

void render_paint_group(const Ref<unreal::Landscape>& land, const TerrainLayout& lay,
                        const std::vector<PaintLayerEntry>& layers, const Ref<unreal::TextureRenderTarget2D>& rt) {
  render_group(land, land->get_actor_transform(), _ter_layer_box(lay), layers.data(), layers.size(), rt);
}

Json _ter_export_layers(const Ref<unreal::Landscape>& land, const TerrainLayout& lay, const std::string& base,
                        const std::vector<PaintLayerEntry>& layers, int png_level) {
  const long long w = lay.width(), h = lay.height();
  const unreal::Box2D box = _ter_layer_box(lay);
  const unreal::Transform xf = land->get_actor_transform();
  auto groups = _ter_blend_groups(land);
  auto group_of = [&](const std::string& name) -> const Json* {
    for (const auto& [n, key] : groups)
      if (n == name) return &key;
    return nullptr;
  };
  for (const auto& l : layers)
    if (!group_of(l.name)) groups.emplace_back(l.name, l.wb ? Json("wb") : Json());

  Json out = Json::array();
  const Folder terrain = _ter_folder();
  for (std::size_t i = 0; i < layers.size(); i += 4) {
    // Six layers give _w0 with four channels and _w1 with two, since n = min(4, 6 - 4).
    const std::size_t n = std::min<std::size_t>(4, layers.size() - i);
    const std::string file = base + "_w" + std::to_string(i / 4) + ".png";
    with_render_target(w, h, [&](const auto& rt) {
      render_group(land, xf, box, &layers[i], n, rt);
      _ter_write_target(rt, terrain, file, png_level);
    });
    const std::string path = terrain.child(file);
    for (std::size_t k = 0; k < n; ++k) {
      const PaintLayerEntry& l = layers[i + k];
      Json rec = Json::object();
      rec["name"] = l.name;
      rec["file"] = path;
      rec["ch"] = static_cast<long long>(k);
      rec["wb"] = l.wb;
      // Never null: every layer received a key before the loop.
      rec["bg"] = *group_of(l.name);
      out.push_back(std::move(rec));
    }
  }
  return out;
}

}  // namespace corvane_editor
