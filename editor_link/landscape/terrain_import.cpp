#include "editor_link/landscape/terrain_import.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/landscape/heights.hpp"
#include "editor_link/landscape/layout.hpp"
#include "editor_link/landscape/snap.hpp"
#include "editor_link/landscape/terrain.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/log.hpp"
#include "editor_link/scene/actors.hpp"
#include "editor_link/scene/exchange_file.hpp"
#include "headless/actor.hpp"
#include "headless/canvas.hpp"
#include "headless/transaction.hpp"

namespace corvane_editor {
namespace {

using corvane::Json;
namespace ul = unreal;

const char* LAYOUT_CHANGED = "the loaded part of the landscape changed in Unreal - Blender got the new one";
const char* BASE_LOCKED = "the landscape's base edit layer is locked";

// Four finite numbers, or nothing.
std::optional<std::array<double, 4>> four_numbers(const Json& v) {
  if (!v.is_array() || v.size() != 4) return std::nullopt;
  std::array<double, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!v[i].is_number()) return std::nullopt;
    out[i] = v[i].get<double>();
    if (!std::isfinite(out[i])) return std::nullopt;
  }
  return out;
}

// Whether Blender's "ext" names the current layout's extent; anything but four equal numbers differs.
bool same_ext(const Json& theirs, const std::array<long long, 4>& ours) {
  auto a = four_numbers(theirs);
  if (!a) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if ((*a)[i] != static_cast<double>(ours[i])) return false;
  return true;
}

Json id_of(const Json& m) { return m.is_object() && m.contains("id") ? m["id"] : Json(); }

// The landscape actor an id names (not a streaming proxy), or an empty handle.
ul::Ref<ul::Landscape> landscape_of(const Json& id) {
  if (!id.is_string()) return {};
  ActorRef a = _find_actor(id.get<std::string>());
  return a.cast<ul::Landscape>();
}

bool base_layer_locked(const ul::Ref<ul::Landscape>& land) {
  auto layers = land->get_edit_layers_bp();
  return !layers.empty() && layers.front()->get_editor_property<bool>("locked");
}

// "16-bit greyscale", "8-bit palette": the form a PNG header gives, for the log.
std::string form_of(const PngHeader& p) {
  std::string type;
  switch (p.color_type) {
    case 0: type = "greyscale"; break;
    case 2: type = "RGB"; break;
    case 3: type = "palette"; break;
    case 4: type = "greyscale and alpha"; break;
    case 6: type = "RGBA"; break;
    default: type = "colour type " + std::to_string(p.color_type);
  }
  return std::to_string(p.bit_depth) + "-bit " + type;
}

// Loads an image file from Blender as a transient texture of exactly w x h pixels, or an empty handle
// (with a warning naming why) when the file breaks the exchange-file rule, is no PNG, has another
// size or is in another form than the terrain images the link exports: 8-bit RGB or RGBA, whose
// channels the imports read as they are (heights R * 256 + G, weights R). Any other form would reach
// the landscape through the decoder's conversion to 8-bit RGBA and write wrong values, so it is
// refused rather than guessed at. The header is read before any pixel is decoded. The copy the
// texture is read from is made below `import`, the request's import folder, opened here when empty.
ul::Ref<ul::Texture2D> load_image(ul::World* world, const Json& path, int w, int h, std::optional<Folder>& import) {
  try {
    if (!path.is_string()) throw corvane::Error("the image path is not a text");
    const ExchangeFile file = ExchangeFile::open(path.get<std::string>(), MAX_TERRAIN_IMAGE_BYTES);
    const PngHeader png = png_header(file);
    if (png.width != std::uint32_t(w) || png.height != std::uint32_t(h))
      throw corvane::Error(file.file_name() + " is " + std::to_string(png.width) + " x " +
                           std::to_string(png.height) + " pixels, not " + std::to_string(w) + " x " + std::to_string(h));
    if (png.bit_depth != 8 || (png.color_type != 2 && png.color_type != 6))
      throw corvane::Error(file.file_name() + " is " + form_of(png) + ", not 8-bit RGB or RGBA");
    if (!import) import = import_folder();
    const ImportCopy copy = image_copy(*import, file, "Terrain");
    auto tex = ul::RenderingLibrary::import_file_as_texture2d(world, copy.path());
    if (tex.is_none() || !tex.get() || tex->blueprint_get_size_x() != w || tex->blueprint_get_size_y() != h) return {};
    return tex;
  } catch (const corvane::Error& e) {
    _warn(std::string("terrain image refused: ") + e.what());
    return {};
  }
}

// Draws the texture into a new w x h render target one pixel to one pixel and hands the target to
// `import`; the target is released however that ends. Returns what `import` returns.
template <class F>
bool through_render_target(ul::World* world, const ul::Ref<ul::Texture2D>& tex, int w, int h, F import) {
  tex->set_editor_property("srgb", false);
  tex->set_editor_property("filter", ul::TextureFilter::TF_NEAREST);
  auto rt = ul::RenderingLibrary::create_render_target2d(world, w, h, ul::TextureRenderTargetFormat::RTF_RGBA8);
  struct Release {
    ul::Ref<ul::TextureRenderTarget2D> rt;
    ~Release() { ul::RenderingLibrary::release_render_target2d(rt); }
  } release{rt};
  auto [canvas, size, context] = ul::RenderingLibrary::begin_draw_canvas_to_render_target(world, rt);
  canvas->draw_texture(tex, ul::Vector2D{0, 0}, ul::Vector2D{double(w), double(h)}, ul::Vector2D{0, 0},
                       ul::Vector2D{1, 1}, ul::LinearColor{1, 1, 1, 1}, ul::BlendMode::BLEND_OPAQUE, 0.0,
                       ul::Vector2D{0.5, 0.5});
  ul::RenderingLibrary::end_draw_canvas_to_render_target(world, context);
  return import(rt);
}

}  // namespace

namespace {

// Which import a "terrain_done" answers: a paint answer says so in "kind" and always carries a
// "msg"; a heights answer has a "msg" only when it failed and a "note" only when it has one.
enum class ImportKind { heights, paint };

void send_done(ImportKind kind, const Json& id, bool ok, const std::string& msg, const std::string& note = {}) {
  Json d = {{"t", "terrain_done"}, {"id", id}, {"ok", ok}};
  if (kind == ImportKind::paint) {
    d["kind"] = "paint";
    d["msg"] = msg;
  } else if (!ok) {
    d["msg"] = msg;
  } else if (!note.empty()) {
    d["note"] = note;
  }
  _send(d);
}

// The one "terrain_done" of a request; records that it went out so that the error guard does not
// answer again.
struct Answer {
  ImportKind kind;
  Json id;
  bool& sent;
  void operator()(bool ok, const std::string& msg, const std::string& note = {}) const {
    send_done(kind, id, ok, msg, note);
    sent = true;
  }
  void refuse(const std::string& msg) const { (*this)(false, msg); }
};

// Runs an import's work. An error is answered "Unreal: <error>" unless the work had answered
// already (then a failing echo reaches only the log and the dispatcher's "error"), and is passed on.
void answer_once(ImportKind kind, const Json& m, void (*work)(const Json&, bool&)) {
  bool answered = false;
  try {
    work(m, answered);
  } catch (const corvane::Error& e) {
    if (!answered) send_done(kind, id_of(m), false, std::string("Unreal: ") + e.what());
    throw;
  }
}

struct ImportTarget {
  ul::Ref<ul::Landscape> land;
  TerrainLayout layout;
};

// The landscape a request imports into and its current layout, or nothing once the refusal is
// answered: no such landscape, a loaded part other than Blender's (Blender is sent the current
// one), or a locked base edit layer.
std::optional<ImportTarget> import_target(const Json& m, const Answer& answer) {
  auto land = landscape_of(answer.id);
  if (land.is_none() || !land.get()) {
    answer.refuse("landscape not found");
    return std::nullopt;
  }
  const auto layout = _land_layout(land);
  if (!layout || !same_ext(m.value("ext", Json()), layout->ext)) {
    answer.refuse(LAYOUT_CHANGED);
    _h_need_terrain(Json{{"id", answer.id}});
    return std::nullopt;
  }
  if (base_layer_locked(land)) {
    answer.refuse(BASE_LOCKED);
    return std::nullopt;
  }
  return ImportTarget{land, *layout};
}

std::string join(const std::vector<std::string>& v, const std::string& sep) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? sep : std::string()) + v[i];
  return out;
}

}  // namespace

void _h_terrain_heights(const Json& m) { answer_once(ImportKind::heights, m, _h_terrain_heights_now); }

void _h_terrain_heights_now(const Json& m, bool& answered) {
  const Answer answer{ImportKind::heights, id_of(m), answered};
  const auto target = import_target(m, answer);
  if (!target) return;
  const auto& land = target->land;
  const TerrainLayout& layout = target->layout;
  Json rect;
  if (m.contains("rect") && !m["rect"].is_null()) {
    if (!four_numbers(m["rect"])) throw corvane::Error("\"rect\" must be four finite numbers");
    rect = m["rect"];
  }
  ul::World* world = _ter_world();
  const int w = static_cast<int>(layout.width()), h = static_cast<int>(layout.height());
  if (!m.contains("file")) throw corvane::Error("'file'");
  std::optional<Folder> import;
  auto tex = load_image(world, m["file"], w, h, import);
  if (tex.is_none()) return answer.refuse("height image unreadable or the wrong size");
  const bool ok = through_render_target(world, tex, w, h, [&](const ul::Ref<ul::TextureRenderTarget2D>& rt) {
    _ter_mark_snap(land, layout, rect);
    const bool imported = land->landscape_import_heightmap_from_render_target(rt, false, 0);
    if (imported) land->force_layers_full_update();
    return imported;
  });
  if (!ok) return answer.refuse("Unreal refused the heightmap import");
  _invalidate_viewports();
  _log("terrain " + land->get_actor_label() + ": heights from Blender");
  const std::string note = _ter_snap_mode() == "DontSnap" ? _ter_snap_note(land) : std::string();
  answer(true, {}, note);
  _ter_send_later(answer.id.get<std::string>(), false, true, false);
}

void _h_terrain_weights(const Json& m) { answer_once(ImportKind::paint, m, _h_terrain_weights_now); }

void _h_terrain_weights_now(const Json& m, bool& answered) {
  const Answer answer{ImportKind::paint, id_of(m), answered};
  const auto target = import_target(m, answer);
  if (!target) return;
  const auto& land = target->land;
  const TerrainLayout& layout = target->layout;
  std::set<std::string> known;
  for (const PaintLayerEntry& e : _ter_layers(land)) known.insert(e.name);
  ul::World* world = _ter_world();
  const int w = static_cast<int>(layout.width()), h = static_cast<int>(layout.height());
  const Json layers = m.contains("layers") ? m["layers"] : Json::object();
  if (!layers.is_object()) throw corvane::Error("\"layers\" must map layer names to files");
  std::vector<std::string> imported, refused;
  {
    ul::ScopedEditorTransaction tx("Ostrel: paint " + land->get_actor_label());
    // Plain character-code order of the names (ordered_json keeps the message's order).
    std::vector<std::string> names;
    for (const auto& [name, path] : layers.items()) names.push_back(name);
    // Every picture's copy is made below one import folder, opened at the first.
    std::optional<Folder> import;
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (!known.count(name)) {
        refused.push_back(name);
        continue;
      }
      auto tex = load_image(world, layers[name], w, h, import);
      if (tex.is_none()) {
        refused.push_back(name);
        continue;
      }
      const bool ok = through_render_target(world, tex, w, h, [&](const ul::Ref<ul::TextureRenderTarget2D>& rt) {
        return land->landscape_import_weightmap_from_render_target(rt, name, 0);
      });
      (ok ? imported : refused).push_back(name);
    }
  }
  if (!imported.empty()) {
    land->force_layers_full_update();
    _invalidate_viewports();
    _log("terrain " + land->get_actor_label() + ": paint layers from Blender (" + join(imported, ", ") + ")");
  }
  answer(refused.empty(), refused.empty() ? std::string() : "Unreal could not take these paint layers: " + join(refused, ", "));
  const std::string id = answer.id.get<std::string>();
  if (state().client_ver.value_or(1) >= 7)
    _ter_send_paint(id, land, m.value("look", Json()) == "BAKE");
  else
    _ter_send_later(id, true, false, true);
}

}  // namespace corvane_editor
