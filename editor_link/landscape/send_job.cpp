#include "editor_link/landscape/send_job.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/digests.hpp"
#include "editor_link/landscape/capture.hpp"
#include "editor_link/landscape/digests.hpp"
#include "editor_link/landscape/heights.hpp"
#include "editor_link/landscape/layout.hpp"
#include "editor_link/landscape/look_record.hpp"
#include "editor_link/landscape/paint.hpp"
#include "editor_link/landscape/send_writer.hpp"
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

// What an image of a send is; it decides what a failure of that image does to the send.
enum class ImageKind { prime, base, heights, colour, paint };

// One PNG of a send: the pixels read back from the render target it was drawn into when the send
// began (so that every image shows the landscape as it was then), handed to the writer when the
// image is begun.
struct SendImage {
  ImageKind kind = ImageKind::heights;
  std::string name;  // file name without ".png"
  std::shared_ptr<const unreal::RenderTargetReadback> pixels;
  int png_level = TER_EXPORT_PNG_LEVEL;
  std::size_t group = 0;  // paint: the first layer of its group
  int slot = -1;          // the writer's number for it, once begun
};

}  // namespace

struct TerrainSendJob {
  std::string aid;
  Ref<unreal::Landscape> land;
  bool color = true, echo = false, paint_echo = false;
  // A paint-only send ("terrain_paint"): paint, then the colour capture when asked for.
  bool paint_only = false;
  std::vector<ActorRef> parts;
  TerrainLayout lay;
  std::string label, S, primed_key;
  bool priming = false;
  unreal::Vector scale;
  double t0 = 0.0;
  // The images in the order they are begun; `next` is the next to begin.
  std::vector<SendImage> images;
  std::size_t next = 0;
  bool answered = false;
  std::vector<Ref<unreal::LandscapeEditLayer>> other;
  // Colour capture: asked for; failed (warned of, and the record's capture is cleared).
  bool capture = false, capture_failed = false;
  // Paint: the layers, their blend groups; dropped (a full send's paint failed) or never asked for.
  bool with_paint = false;
  std::vector<PaintLayerEntry> lays;
  std::vector<std::pair<std::string, Json>> groups;
  std::unique_ptr<TerrainImageWriter> writer;
};

namespace {

void count_send_work(long long rows) {
  if (auto& w = _ter_send_work()) w(rows);
}

std::string image_path(const TerrainSendJob& j, const std::string& name) { return j.writer->folder().child(name + ".png"); }

// A new render target of the layout's image size.
Ref<unreal::TextureRenderTarget2D> layout_target(const TerrainLayout& lay) {
  check_render_size(lay.width(), lay.height());
  return unreal::RenderingLibrary::create_render_target2d(_ter_world(), static_cast<int>(lay.width()),
                                                          static_cast<int>(lay.height()),
                                                          unreal::TextureRenderTargetFormat::RTF_RGBA8);
}

// Runs `draw` into `rt`, then reads the target back and releases it, however it ends.
template <class Draw>
std::shared_ptr<const unreal::RenderTargetReadback> drawn(const Ref<unreal::TextureRenderTarget2D>& rt, Draw&& draw) {
  try {
    draw(rt);
    auto pixels = rt->enqueue_readback();
    unreal::RenderingLibrary::release_render_target2d(rt);
    return pixels;
  } catch (...) {
    unreal::RenderingLibrary::release_render_target2d(rt);
    throw;
  }
}

SendImage& add_image(TerrainSendJob& j, ImageKind kind, const std::string& name,
                     std::shared_ptr<const unreal::RenderTargetReadback> pixels, int png_level = TER_EXPORT_PNG_LEVEL) {
  SendImage& img = j.images.emplace_back();
  img.kind = kind;
  img.name = name;
  img.pixels = std::move(pixels);
  img.png_level = png_level;
  return img;
}

// Takes every image of `kind` out of the send: its unfinished file let go; images written before
// stay on disk but are not named.
void drop_images(TerrainSendJob& j, ImageKind kind) {
  std::vector<SendImage> kept;
  std::size_t next = j.next;
  for (std::size_t i = 0; i < j.images.size(); ++i) {
    SendImage& img = j.images[i];
    if (img.kind != kind) {
      kept.push_back(std::move(img));
      continue;
    }
    if (img.slot >= 0) j.writer->drop(img.slot);
    if (i < j.next) --next;
  }
  j.images = std::move(kept);
  j.next = next;
}

// What a failure of an image does: the heights' and a paint-only send's paint fail the send; a
// capture's or a full send's paint is warned of and left out.
void image_failed(TerrainSendJob& j, ImageKind kind, const std::string& what) {
  if (kind == ImageKind::colour) {
    _warn("terrain colour capture failed: " + what);
    j.capture_failed = true;
    return drop_images(j, kind);
  }
  if (kind == ImageKind::paint && !j.paint_only) {
    _warn("paint layers of " + j.label + ": " + what);
    j.with_paint = false;
    return drop_images(j, kind);
  }
  throw corvane::Error(what);
}

// The draws of every image, all from the landscape as it is now: the heights (read by the priming
// export too), the base-layer heights with the other layers hidden for the time of the call, the
// colour capture and the paint.
void draw_images(TerrainSendJob& j, bool capture) {
  if (!j.paint_only) {
    // The priming export is written first, from the heights' pixels.
    if (j.priming) add_image(j, ImageKind::prime, j.S + "_prime", nullptr, TER_PROBE_PNG_LEVEL);
    j.other = _ter_other_layers(j.land);
    if (!j.other.empty()) {
      add_image(j, ImageKind::base, j.S + "_b", drawn(layout_target(j.lay), [&](const auto& rt) {
                  with_base_layer_only(j.land, j.other, [&] {
                    if (!j.land->landscape_export_heightmap_to_render_target(rt, true, true))
                      throw corvane::Error("heightmap export failed");
                  });
                }));
    }
    auto heights = drawn(layout_target(j.lay), [&](const auto& rt) {
      if (!j.land->landscape_export_heightmap_to_render_target(rt, true, true))
        throw corvane::Error("heightmap export failed");
    });
    if (j.priming) j.images.front().pixels = heights;
    add_image(j, ImageKind::heights, j.S + "_h", heights);
  }
  auto draw_capture = [&] {
    if (!capture) return;
    j.capture = true;
    try {
      const CaptureView view = capture_view(j.land, j.parts, j.lay);
      check_render_size(view.width, view.height);
      auto pixels = drawn(capture_target(view), [&](const auto& rt) {
        with_capture(view, j.parts, rt, [](unreal::SceneCaptureComponent2D& cc) { cc.capture_scene(); });
      });
      // At the level the engine's export_render_target writes a capture with, as _ter_capture.
      add_image(j, ImageKind::colour, j.S + "_c", std::move(pixels), unreal::PngOptions{}.level);
    } catch (const corvane::Error& e) {
      image_failed(j, ImageKind::colour, e.what());
    }
  };
  if (!j.paint_only) draw_capture();
  if (j.with_paint) {
    try {
      j.groups = _ter_blend_groups(j.land);
      for (const auto& l : j.lays)
        if (std::none_of(j.groups.begin(), j.groups.end(), [&](const auto& g) { return g.first == l.name; }))
          j.groups.emplace_back(l.name, l.wb ? Json("wb") : Json());
      for (std::size_t i = 0; i < j.lays.size(); i += 4) {
        const std::size_t n = std::min<std::size_t>(4, j.lays.size() - i);
        const std::vector<PaintLayerEntry> group(j.lays.begin() + static_cast<std::ptrdiff_t>(i),
                                                 j.lays.begin() + static_cast<std::ptrdiff_t>(i + n));
        auto pixels = drawn(layout_target(j.lay), [&](const auto& rt) { render_paint_group(j.land, j.lay, group, rt); });
        add_image(j, ImageKind::paint, j.S + "_w" + std::to_string(i / 4), std::move(pixels)).group = i;
      }
    } catch (const corvane::Error& e) {
      image_failed(j, ImageKind::paint, e.what());
    }
  }
  if (j.paint_only) draw_capture();
}

// Begins writing the image: its file is opened here, where the editor's export switches are, and
// the image is handed to the writer.
void begin_image(TerrainSendJob& j, SendImage& img) {
  count_send_work(0);
  try {
    auto png = std::make_unique<unreal::RenderTargetPngWriter>(_ter_world(), img.pixels->width(), img.pixels->height(),
                                                               j.writer->folder().held(""), img.name + ".png", img.png_level);
    img.slot = j.writer->write(std::move(img.pixels), std::move(png), img.name + ".png", img.kind == ImageKind::prime);
  } catch (const unreal::WriteError& e) {
    image_failed(j, img.kind, unreal::could_not_write(img.name + ".png", e.code));
  } catch (const corvane::Error& e) {
    image_failed(j, img.kind, j.writer->folder().shown(e.what()));
  }
}

// A failed write is dealt with as soon as it is known.
void check_writes(TerrainSendJob& j) {
  for (std::size_t i = 0; i < j.images.size(); ++i) {
    const SendImage& img = j.images[i];
    if (img.slot < 0) continue;
    const auto r = j.writer->result(img.slot);
    if (!r || r->digest) continue;
    image_failed(j, img.kind, r->error);
    return check_writes(j);  // its kind was dropped: look again
  }
}

std::string digest_of(const TerrainSendJob& j, const SendImage& img) {
  return j.writer->result(img.slot).value().digest.value();
}

// The records of the paint images, and their content digests by file.
Json paint_records(const TerrainSendJob& j, std::map<std::string, std::string>& digests) {
  Json out = Json::array();
  for (const auto& img : j.images) {
    if (img.kind != ImageKind::paint) continue;
    const std::string path = image_path(j, img.name);
    digests[path] = digest_of(j, img);
    const std::size_t n = std::min<std::size_t>(4, j.lays.size() - img.group);
    for (std::size_t k = 0; k < n; ++k) {
      const PaintLayerEntry& l = j.lays[img.group + k];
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
      out.push_back(std::move(rec));
    }
  }
  return out;
}

const SendImage* image_of(const TerrainSendJob& j, ImageKind kind) {
  for (const auto& img : j.images)
    if (img.kind == kind) return &img;
  return nullptr;
}

void answer_paint(TerrainSendJob& j) {
  TerrainSendState& st = _ter_state(j.aid);
  std::map<std::string, std::string> digests;
  Json msg = Json::object();
  msg["t"] = "terrain_paint";
  msg["id"] = j.aid;
  msg["ext"] = ter_ext_json(j.lay.ext);
  msg["paint"] = paint_records(j, digests);
  st.pmd5 = paint_md5_of(digests);
  if (const SendImage* c = image_of(j, ImageKind::colour)) {
    st.color = image_path(j, c->name);
    msg["color"] = *st.color;
  }
  _send(msg);
  _log("terrain " + j.label + ": paint layers back to Blender (" + ter_seconds(corvane::clock::now() - j.t0) + " s)");
}

void answer_full(TerrainSendJob& j) {
  TerrainSendState& st = _ter_state(j.aid);
  if (j.priming) st.primed = j.primed_key;
  const SendImage* heights = image_of(j, ImageKind::heights);
  const std::string md5 = digest_of(j, *heights);
  if (j.capture) st.color = j.capture_failed ? std::string() : image_path(j, image_of(j, ImageKind::colour)->name);
  st.md5 = md5;
  st.ext = j.lay.ext;
  Json extra = Json::object();
  if (j.with_paint) {
    std::map<std::string, std::string> digests;
    extra["paint"] = paint_records(j, digests);
    extra["paint_echo"] = j.paint_echo;
    st.pmd5 = paint_md5_of(digests);
    if (j.color && state().client_ver.value_or(1) >= 5) {
      try {
        extra["look"] = _ter_look(j.land);
      } catch (const corvane::Error& e) {
        _warn("terrain layer look of " + j.label + ": " + e.what());
      }
    }
  }
  const SendImage* base = image_of(j, ImageKind::base);
  Json msg = Json::object();
  msg["t"] = "terrain_file";
  msg["id"] = j.aid;
  msg["heights"] = image_path(j, heights->name);
  msg["base"] = base ? image_path(j, base->name) : std::string();
  msg["color"] = st.color.value_or(std::string());
  msg["ext"] = ter_ext_json(j.lay.ext);
  msg["cs"] = j.lay.cs;
  msg["bases"] = j.lay.to_json()["bases"];
  msg["md5"] = md5;
  msg["echo"] = j.echo;
  msg["layers"] = static_cast<long long>(j.other.size()) + 1;
  msg["scale"] = Json::array({j.scale.x, j.scale.y, j.scale.z});
  for (auto& [k, v] : extra.items()) msg[k] = v;
  _send(msg);
  _log("terrain " + j.label + ": " + std::to_string(j.lay.width()) + "x" + std::to_string(j.lay.height()) +
       " vertices (" + ter_seconds(corvane::clock::now() - j.t0) + " s)");
  // Components that streamed in or out while the send ran: Blender gets the loaded part as it is
  // now with another send.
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
}

// Does one unit: begins the next image, or, once every image is written, answers. False when only
// the writer is behind.
bool unit(TerrainSendJob& j) {
  if (j.land.expired()) throw corvane::Error("the landscape was deleted while it was being sent");
  check_writes(j);
  if (j.next < j.images.size()) {
    SendImage& img = j.images[j.next++];
    begin_image(j, img);
    return true;
  }
  count_send_work(0);
  for (const auto& img : j.images)
    if (!j.writer->result(img.slot)) return false;
  check_writes(j);
  j.paint_only ? answer_paint(j) : answer_full(j);
  j.answered = true;
  return true;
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
  j->scale = land->get_actor_scale3d();
  return j;
}

void start_writer(TerrainSendJob& j) {
  try {
    // The terrain folder is held from here on: the workers write into it through its handle.
    j.writer = std::make_unique<TerrainImageWriter>(_ter_folder());
  } catch (const std::system_error& e) {
    throw corvane::Error(std::string("cannot start the landscape writer: ") + e.what());
  }
}
}  // namespace

std::shared_ptr<TerrainSendJob> begin_terrain_send(const std::string& aid, const Ref<unreal::Landscape>& land,
                                                   bool color, bool echo, bool paint_echo) {
  auto j = new_job(aid, land, color);
  if (!j) {
    _ter_send_failed(aid, "no loaded landscape components", false);
    return nullptr;
  }
  j->echo = echo;
  j->paint_echo = paint_echo;
  TerrainSendState& st = _ter_state(aid);
  st.rev += 1;
  j->S = _ter_stem(aid, land) + std::to_string(st.rev % 2);
  j->primed_key = land->get_path_name() + "|" + ter_ext_json(j->lay.ext).dump();
  j->priming = st.primed != j->primed_key;
  if (color || paint_echo) j->lays = _ter_layers(land);
  j->with_paint = !j->lays.empty();
  start_writer(*j);
  draw_images(*j, color || !st.color || st.color->empty());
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
  j->with_paint = true;
  TerrainSendState& st = _ter_state(aid);
  st.prev += 1;
  j->S = _ter_stem(aid, land) + "p" + std::to_string(st.prev % 2);
  start_writer(*j);
  draw_images(*j, color);
  return j;
}

bool advance_terrain_send(TerrainSendJob& job, double deadline) {
  while (!job.answered) {
    if (!unit(job)) {
      // Only the writer is behind: wait for it while the frame has time left.
      const double left = deadline - corvane::clock::now();
      if (left <= 0.0) break;
      job.writer->wait_idle(std::min(left, TER_SEND_BUDGET_S));
      continue;
    }
    if (corvane::clock::now() >= deadline) break;
  }
  return job.answered;
}

const std::string& terrain_send_id(const TerrainSendJob& job) { return job.aid; }
bool terrain_send_paint_only(const TerrainSendJob& job) { return job.paint_only; }

TerrainRequest terrain_send_request(const TerrainSendJob& job) {
  return {job.aid, job.color, job.echo, job.paint_echo, job.paint_only};
}

bool _ter_send_settle(TerrainSendJob& job, double seconds) { return job.writer->wait_idle(seconds); }

std::function<void(long long)>& _ter_send_work() {
  static std::function<void(long long)> w;
  return w;
}

}  // namespace corvane_editor
