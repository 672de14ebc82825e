#include "editor_link/landscape/send_job.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/digests.hpp"
#include "editor_link/landscape/capture.hpp"
#include "editor_link/landscape/digests.hpp"
#include "editor_link/landscape/heights.hpp"
#include "editor_link/landscape/layout.hpp"
#include "editor_link/landscape/look_record.hpp"
#include "editor_link/landscape/paint.hpp"
#include "editor_link/landscape/terrain.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/log.hpp"
#include "headless/rendering.hpp"
#include "headless/scene_capture.hpp"

namespace corvane_editor {

namespace fs = std::filesystem;
using corvane::Json;
using unreal::Ref;

namespace {

// What the next unit of a send does.
enum class Stage { prime, base, heights, colour, paint, answer, done };

// One PNG being written a band at a time, with the content digest of its scan lines.
struct ImageOut {
  std::string path;
  std::unique_ptr<unreal::RenderTargetPngWriter> png;
  corvane::Hasher md5{corvane::DigestKind::md5};
  long long width = 0, height = 0, row = 0;
};

}  // namespace

struct TerrainSendJob {
  std::string aid;
  Ref<unreal::Landscape> land;
  bool color = true, echo = false, paint_echo = false;
  // A paint-only send ("terrain_paint"): paint, then the colour capture when asked for.
  bool paint_only = false;
  std::string colour;  // a paint-only send's capture, once made
  std::vector<ActorRef> parts;
  TerrainLayout lay;
  std::string label, S, primed_key;
  double t0 = 0.0;
  Stage stage = Stage::prime;
  std::optional<ImageOut> img;
  // A whole image's render target, read a band at a time: the base-layer heights (rendered while the
  // other layers are hidden; the editor draws the pixels as they are read) or the colour capture
  // (drawn a band at a time).
  Ref<unreal::TextureRenderTarget2D> held;
  std::vector<Ref<unreal::LandscapeEditLayer>> other;
  std::string base, heights, md5;
  std::optional<CaptureView> view;
  // Paint: the layers, their blend groups, the first layer of the image under way, the records and
  // the content digest of each image written.
  bool paint_begun = false;
  std::vector<PaintLayerEntry> lays;
  std::vector<std::pair<std::string, Json>> groups;
  std::size_t group = 0;
  Json paint_records = Json::array();
  std::map<std::string, std::string> paint_digests;
  std::optional<Json> paint;

  ~TerrainSendJob() {
    if (!held.expired()) unreal::RenderingLibrary::release_render_target2d(held);
  }
};

namespace {

void count_send_work(long long rows) {
  if (auto& w = _ter_send_work()) w(rows);
}

// Starts writing terrain/<name>.png, an image of width x height pixels.
void start_image(TerrainSendJob& j, const std::string& name, long long width, long long height,
                 int png_level = TER_EXPORT_PNG_LEVEL) {
  check_render_size(width, height);
  const std::string dir = _ter_dir();
  auto png = std::make_unique<unreal::RenderTargetPngWriter>(_ter_world(), static_cast<int>(width),
                                                             static_cast<int>(height), dir, name + ".png", png_level);
  ImageOut& img = j.img.emplace();
  img.path = (fs::path(dir) / (name + ".png")).string();
  img.png = std::move(png);
  img.width = width;
  img.height = height;
}

// Rows of the next band of the image under way.
int band_rows(const ImageOut& img) {
  return static_cast<int>(std::min(img.height - img.row, std::max(1LL, TER_SEND_SLICE_PIXELS / img.width)));
}

void add_rows(ImageOut& img, const std::uint8_t* rgba, int rows) {
  img.png->add_rows(rgba, rows, [&](const std::vector<std::uint8_t>& line) {
    img.md5.update(std::string_view(reinterpret_cast<const char*>(line.data()), line.size()));
  });
  img.row += rows;
}

// Renders and writes the next band of the image under way with `render(first_row, rows)`, which
// hands the band's pixels to add_rows. Returns the content digest once the last row is written.
template <class Render>
std::optional<std::string> image_band(TerrainSendJob& j, Render&& render) {
  ImageOut& img = *j.img;
  const int rows = band_rows(img);
  count_send_work(rows);
  render(static_cast<int>(img.row), rows);
  if (img.row < img.height) return std::nullopt;
  img.png->finish();
  return img.md5.finish_hex();
}

// A band of the heights as _ter_export renders them.
std::optional<std::string> heights_band(TerrainSendJob& j) {
  return image_band(j, [&](int first, int rows) {
    render_height_rows(j.land, j.lay, first, rows,
                       [&](unreal::TextureRenderTarget2D& rt) { add_rows(*j.img, rt.pixels().data(), rows); });
  });
}

// A band of the whole image held in j.held.
void add_held_rows(TerrainSendJob& j, int first, int rows) { add_rows(*j.img, j.held->rows(first, rows), rows); }

void release_held(TerrainSendJob& j) {
  unreal::RenderingLibrary::release_render_target2d(j.held);
  j.held = {};
}

void prime_unit(TerrainSendJob& j) {
  if (!j.img) {
    count_send_work(0);
    start_image(j, j.S + "_prime", j.lay.width(), j.lay.height(), TER_PROBE_PNG_LEVEL);
    return;
  }
  if (!heights_band(j)) return;
  std::error_code ec;
  fs::remove(j.img->path, ec);
  j.img.reset();
  _ter_state(j.aid).primed = j.primed_key;
  j.stage = Stage::base;
}

// The base-layer heights are rendered while the other layers are hidden, hidden and shown again in
// one unit, so that the editor's layers are never left hidden between frames. The render only
// queues the drawing of what is visible then; the pixels are drawn as each band is read.
void base_unit(TerrainSendJob& j) {
  if (!j.img) {
    count_send_work(0);
    j.other = _ter_other_layers(j.land);
    if (j.other.empty()) {
      j.stage = Stage::heights;
      return;
    }
    start_image(j, j.S + "_b", j.lay.width(), j.lay.height());
    with_base_layer_only(j.land, j.other, [&] {
      j.held = unreal::RenderingLibrary::create_render_target2d(_ter_world(), static_cast<int>(j.lay.width()),
                                                                static_cast<int>(j.lay.height()),
                                                                unreal::TextureRenderTargetFormat::RTF_RGBA8);
      if (!j.land->landscape_export_heightmap_to_render_target(j.held, true, true))
        throw corvane::Error("heightmap export failed");
    });
    return;
  }
  if (!image_band(j, [&](int first, int rows) { add_held_rows(j, first, rows); })) return;
  release_held(j);
  j.base = j.img->path;
  j.img.reset();
  j.stage = Stage::heights;
}

void heights_unit(TerrainSendJob& j) {
  if (!j.img) {
    count_send_work(0);
    start_image(j, j.S + "_h", j.lay.width(), j.lay.height());
    return;
  }
  const auto digest = heights_band(j);
  if (!digest) return;
  j.heights = j.img->path;
  j.md5 = *digest;
  j.img.reset();
  TerrainSendState& st = _ter_state(j.aid);
  j.stage = j.color || !st.color || st.color->empty() ? Stage::colour : Stage::paint;
  if (j.stage == Stage::paint) st.md5 = j.md5, st.ext = j.lay.ext;
}

void colour_failed(TerrainSendJob& j, const std::string& what) {
  _warn("terrain colour capture failed: " + what);
  if (!j.held.expired()) release_held(j);
  j.img.reset();
  if (!j.paint_only) _ter_state(j.aid).color = std::string();  // the next full send captures again
}

void colour_unit(TerrainSendJob& j) {
  // A streaming proxy may have gone since the send began: the capture shows the parts still there.
  std::erase_if(j.parts, [](const ActorRef& p) { return p.expired(); });
  try {
    if (!j.img) {
      count_send_work(0);
      j.view = capture_view(j.land, j.parts, j.lay);
      j.held = capture_target(*j.view);
      // At the level the engine's export_render_target writes a capture with, as _ter_capture.
      start_image(j, j.S + "_c", j.view->width, j.view->height, unreal::PngOptions{}.level);
      return;
    }
    // Each band is drawn by a capture actor of its own, so that none stays in the level between
    // frames; all of them look from the same place, so the bands join into the one image.
    if (!image_band(j, [&](int first, int rows) {
          with_capture(*j.view, j.parts, j.held,
                       [&](unreal::SceneCaptureComponent2D& cc) { cc.capture_scene_rows(first, rows); });
          add_held_rows(j, first, rows);
        }))
      return;
    release_held(j);
    _ter_state(j.aid).color = j.img->path;
    j.colour = j.img->path;
    j.img.reset();
  } catch (const corvane::Error& e) {
    colour_failed(j, e.what());
  }
  if (j.img) return;
  if (j.paint_only) {
    j.stage = Stage::answer;
    return;
  }
  TerrainSendState& st = _ter_state(j.aid);
  st.md5 = j.md5;
  st.ext = j.lay.ext;
  j.stage = Stage::paint;
}

// The records of the group of layers starting at j.group, written to `path`.
void add_paint_records(TerrainSendJob& j, std::size_t n, const std::string& path) {
  for (std::size_t k = 0; k < n; ++k) {
    const PaintLayerEntry& l = j.lays[j.group + k];
    Json rec = Json::object();
    rec["name"] = l.name;
    rec["file"] = path;
    rec["ch"] = static_cast<long long>(k);
    rec["wb"] = l.wb;
    Json bg;
    for (const auto& [name, key] : j.groups)
      if (name == l.name) {
        bg = key;
        break;
      }
    rec["bg"] = std::move(bg);
    j.paint_records.push_back(std::move(rec));
  }
}

// After the paint of a paint-only send: its digest, then the capture when asked for.
void paint_only_done(TerrainSendJob& j) {
  _ter_state(j.aid).pmd5 = paint_md5_of(j.paint_digests);
  j.stage = j.color ? Stage::colour : Stage::answer;
}

// Paint as _ter_export_layers writes it, four layers to an image. In a full send a failure leaves
// the send without paint and the images written before in place; a paint-only send fails with it.
void paint_unit(TerrainSendJob& j) {
  if (!j.paint_begun) {
    count_send_work(0);
    j.paint_begun = true;
    if (!j.paint_only && (j.color || j.paint_echo)) j.lays = _ter_layers(j.land);
    if (j.lays.empty()) {
      j.stage = Stage::answer;
      return;
    }
    try {
      j.groups = _ter_blend_groups(j.land);
      for (const auto& l : j.lays)
        if (std::none_of(j.groups.begin(), j.groups.end(), [&](const auto& g) { return g.first == l.name; }))
          j.groups.emplace_back(l.name, l.wb ? Json("wb") : Json());
    } catch (const corvane::Error& e) {
      if (j.paint_only) throw;
      _warn("paint layers of " + j.label + ": " + e.what());
      j.stage = Stage::answer;
    }
    return;
  }
  try {
    const std::size_t n = std::min<std::size_t>(4, j.lays.size() - j.group);
    if (!j.img) {
      count_send_work(0);
      start_image(j, j.S + "_w" + std::to_string(j.group / 4), j.lay.width(), j.lay.height());
      return;
    }
    const std::vector<PaintLayerEntry> layers(j.lays.begin() + static_cast<std::ptrdiff_t>(j.group),
                                              j.lays.begin() + static_cast<std::ptrdiff_t>(j.group + n));
    const auto digest = image_band(j, [&](int first, int rows) {
      render_paint_rows(j.land, j.lay, layers, first, rows,
                        [&](unreal::TextureRenderTarget2D& rt) { add_rows(*j.img, rt.pixels().data(), rows); });
    });
    if (!digest) return;
    add_paint_records(j, n, j.img->path);
    j.paint_digests[j.img->path] = *digest;
    j.img.reset();
    j.group += 4;
    if (j.group < j.lays.size()) return;
    j.paint = std::move(j.paint_records);
  } catch (const corvane::Error& e) {
    if (j.paint_only) throw;
    _warn("paint layers of " + j.label + ": " + e.what());
    j.img.reset();
  }
  if (j.paint_only) return paint_only_done(j);
  j.stage = Stage::answer;
}

void answer_paint_unit(TerrainSendJob& j) {
  count_send_work(0);
  Json msg = Json::object();
  msg["t"] = "terrain_paint";
  msg["id"] = j.aid;
  msg["ext"] = ter_ext_json(j.lay.ext);
  msg["paint"] = *j.paint;
  if (!j.colour.empty()) msg["color"] = j.colour;
  _send(msg);
  _log("terrain " + j.label + ": paint layers back to Blender (" + ter_seconds(corvane::clock::now() - j.t0) + " s)");
  j.stage = Stage::done;
}

void answer_unit(TerrainSendJob& j) {
  count_send_work(0);
  TerrainSendState& st = _ter_state(j.aid);
  Json extra = Json::object();
  if (j.paint) {
    extra["paint"] = *j.paint;
    extra["paint_echo"] = j.paint_echo;
    st.pmd5 = paint_md5_of(j.paint_digests);
    if (j.color && state().client_ver.value_or(1) >= 5) {
      try {
        extra["look"] = _ter_look(j.land);
      } catch (const corvane::Error& e) {
        _warn("terrain layer look of " + j.label + ": " + e.what());
      }
    }
  }
  const unreal::Vector scale = j.land->get_actor_scale3d();
  Json msg = Json::object();
  msg["t"] = "terrain_file";
  msg["id"] = j.aid;
  msg["heights"] = j.heights;
  msg["base"] = j.base;
  msg["color"] = st.color.value_or(std::string());
  msg["ext"] = ter_ext_json(j.lay.ext);
  msg["cs"] = j.lay.cs;
  msg["bases"] = j.lay.to_json()["bases"];
  msg["md5"] = j.md5;
  msg["echo"] = j.echo;
  msg["layers"] = static_cast<long long>(j.other.size()) + 1;
  msg["scale"] = Json::array({scale.x, scale.y, scale.z});
  for (auto& [k, v] : extra.items()) msg[k] = v;
  _send(msg);
  _log("terrain " + j.label + ": " + std::to_string(j.lay.width()) + "x" + std::to_string(j.lay.height()) +
       " vertices (" + ter_seconds(corvane::clock::now() - j.t0) + " s)");
  // Components that streamed in or out while the rows were read make files of two layouts: Blender
  // gets the loaded part as it is now with another send.
  std::optional<TerrainLayout> now;
  try {
    now = _land_layout(j.land);
  } catch (const corvane::Error&) {
    // Answered already; a layout that cannot be read now is the next request's to report.
  }
  if (now && (now->ext != j.lay.ext || now->bases != j.lay.bases)) {
    auto& q = state().ter_q;
    if (std::none_of(q.begin(), q.end(), [&](const TerrainRequest& r) { return r.id == j.aid; }))
      q.push_back({j.aid, j.color, j.echo, j.paint_echo});
  }
  j.stage = Stage::done;
}

void unit(TerrainSendJob& j) {
  if (j.land.expired()) throw corvane::Error("the landscape was deleted while it was being sent");
  switch (j.stage) {
    case Stage::prime: return prime_unit(j);
    case Stage::base: return base_unit(j);
    case Stage::heights: return heights_unit(j);
    case Stage::colour: return colour_unit(j);
    case Stage::paint: return paint_unit(j);
    case Stage::answer: return j.paint_only ? answer_paint_unit(j) : answer_unit(j);
    case Stage::done: return;
  }
}

}  // namespace

namespace {
// What every send starts with: the landscape's parts and layout read now, in the frame that asked;
// no job when nothing of the landscape is loaded.
std::shared_ptr<TerrainSendJob> new_job(const std::string& aid, const Ref<unreal::Landscape>& land, bool color) {
  count_send_work(0);
  auto j = std::make_shared<TerrainSendJob>();
  j->t0 = corvane::clock::now();
  j->parts = _land_parts(land);
  const auto lay = _land_layout(land, j->parts);
  if (!lay) return nullptr;
  j->aid = aid;
  j->land = land;
  j->color = color;
  j->lay = *lay;
  j->label = land->get_actor_label();
  return j;
}
}  // namespace

std::shared_ptr<TerrainSendJob> begin_terrain_send(const std::string& aid, const Ref<unreal::Landscape>& land,
                                                   bool color, bool echo, bool paint_echo) {
  auto j = new_job(aid, land, color);
  if (!j) {
    _send(Json{{"t", "terrain_file"}, {"id", aid}, {"error", "no loaded landscape components"}});
    return nullptr;
  }
  j->echo = echo;
  j->paint_echo = paint_echo;
  TerrainSendState& st = _ter_state(aid);
  st.rev += 1;
  j->S = _ter_stem(aid, land) + std::to_string(st.rev % 2);
  j->primed_key = land->get_path_name() + "|" + ter_ext_json(j->lay.ext).dump();
  j->stage = st.primed != j->primed_key ? Stage::prime : Stage::base;
  return j;
}

std::shared_ptr<TerrainSendJob> begin_terrain_paint_send(const std::string& aid, const Ref<unreal::Landscape>& land,
                                                         bool color, bool& full_instead) {
  full_instead = false;
  auto j = new_job(aid, land, color);
  if (j) j->lays = _ter_layers(land);
  if (!j || j->lays.empty()) {
    full_instead = true;
    return nullptr;
  }
  j->paint_only = true;
  TerrainSendState& st = _ter_state(aid);
  st.prev += 1;
  j->S = _ter_stem(aid, land) + "p" + std::to_string(st.prev % 2);
  j->stage = Stage::paint;
  return j;
}

bool advance_terrain_send(TerrainSendJob& job, double deadline) {
  do {
    unit(job);
  } while (job.stage != Stage::done && corvane::clock::now() < deadline);
  return job.stage == Stage::done;
}

const std::string& terrain_send_id(const TerrainSendJob& job) { return job.aid; }
bool terrain_send_paint_only(const TerrainSendJob& job) { return job.paint_only; }

std::function<void(long long)>& _ter_send_work() {
  static std::function<void(long long)> w;
  return w;
}

}  // namespace corvane_editor
