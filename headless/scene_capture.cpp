#include "headless/scene_capture.hpp"

#include <algorithm>
#include <cmath>

#include "headless/editor.hpp"
#include "headless/world.hpp"

namespace unreal {

namespace {

std::uint8_t encode(double linear, bool srgb) {
  double v = std::clamp(linear, 0.0, 1.0);
  if (srgb) v = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::lround(v * 255.0));
}

// One landscape as a capture saw it: its transform, grid and loaded cells, and its paint layers'
// colours with their weights then. The drawing may run frames later: it reads nothing else.
struct SeenLandscape {
  Transform t;
  LandscapeGrid grid;
  int cs = 0;
  std::vector<std::pair<int, int>> cells;  // section bases of the loaded components
  std::vector<Vector> colours;             // per target layer
  LandscapeWeightMix weights;              // of the target layers, in the same order
};

// The rows of a capture to draw: the view and the landscapes as they were when it was taken.
struct CaptureShot {
  Transform t;
  double ortho_width = 0.0;
  int size_x = 0, size_y = 0;
  bool srgb = false;
  std::vector<SeenLandscape> lands;
};

SeenLandscape see(const Landscape& land) {
  SeenLandscape s{land.get_actor_transform(), land.grid, land.component_size_quads, {}, {}, {}};
  auto take = [&](const LandscapeProxy& part) {
    for (const auto& c : part.get_components<LandscapeComponent>())
      if (const LandscapeComponent* comp = c.get()) s.cells.emplace_back(comp->section_base_x, comp->section_base_y);
  };
  take(land);
  if (World* w = land.get_world())
    for (const auto& a : w->get_actors()) {
      auto proxy = a.cast<LandscapeProxy>();
      if (const LandscapeProxy* p = proxy.get(); p && p != &land && p->get_landscape_actor().get() == &land) take(*p);
    }
  std::vector<std::string> names;
  for (const auto& [name, settings] : land.target_layers) {
    auto* info = settings.layer_info_obj.get();
    names.push_back(name);
    s.colours.push_back(info ? info->layer_usage_debug_color : LANDSCAPE_BASE_COLOR);
  }
  s.weights = land.weight_mix(names);
  return s;
}

// One landscape as a band of the capture draws it: which grid vertices of the rectangle the band
// can look at are loaded.
struct Drawn {
  const SeenLandscape* land;
  LandscapeGrid rect;        // the vertices looked at (a part of the landscape's grid)
  std::vector<char> loaded;  // per vertex of rect
};

// `rect` is clipped to the landscape's grid.
Drawn prepare(const SeenLandscape& land, LandscapeGrid rect) {
  const int rx1 = std::min(rect.x0 + rect.size_x, land.grid.x0 + land.grid.size_x);
  const int ry1 = std::min(rect.y0 + rect.size_y, land.grid.y0 + land.grid.size_y);
  rect.x0 = std::max(rect.x0, land.grid.x0);
  rect.y0 = std::max(rect.y0, land.grid.y0);
  rect.size_x = std::max(0, rx1 - rect.x0);
  rect.size_y = std::max(0, ry1 - rect.y0);
  Drawn d{&land, rect, std::vector<char>(rect.count(), 0)};
  const int cs = land.cs;
  for (const auto& [bx, by] : land.cells) {
    const int ylo = std::max(by, rect.y0), yhi = std::min(by + cs, ry1 - 1);
    const int xlo = std::max(bx, rect.x0), xhi = std::min(bx + cs, rx1 - 1);
    for (int y = ylo; y <= yhi; ++y)
      for (int x = xlo; x <= xhi; ++x) d.loaded[rect.index(x, y)] = 1;
  }
  return d;
}

// The vertex nearest to a local point, as the capture rounds it.
int nearest(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// The base colour of a drawn landscape at world (wx, wy), or nothing off its loaded surface.
std::optional<Vector> landscape_color(const Drawn& d, double wx, double wy) {
  const SeenLandscape& land = *d.land;
  const Vector local = land.t.inverse_transform_location({wx, wy, 0.0});
  const int x = nearest(local.x), y = nearest(local.y);
  if (!d.rect.contains(x, y) || !d.loaded[d.rect.index(x, y)]) return std::nullopt;
  Vector sum;
  double total = 0.0;
  for (std::size_t i = 0; i < land.colours.size(); ++i) {
    const double w = land.weights.at(i, x, y) / 255.0;
    if (w <= 0.0) continue;
    sum = sum + land.colours[i] * w;
    total += w;
  }
  if (total <= 0.0) return LANDSCAPE_BASE_COLOR;
  if (total < 1.0) return sum + LANDSCAPE_BASE_COLOR * (1.0 - total);
  return sum * (1.0 / total);
}

// Draws rows first_row .. first_row + rows - 1 of `shot` into `out` (the first of them).
void draw_shot(const CaptureShot& shot, std::uint8_t* out, int first_row, int rows) {
  const Transform& t = shot.t;
  const Vector right = t.rotation.rotate_vector({0, 1, 0}), up = t.rotation.rotate_vector({0, 0, 1});
  const double ow = shot.ortho_width, oh = shot.ortho_width * shot.size_y / shot.size_x;
  auto world_at = [&](int px, int py) {
    return t.translation + right * (((px + 0.5) / shot.size_x - 0.5) * ow) +
           up * ((0.5 - (py + 0.5) / shot.size_y) * oh);
  };
  // Only the vertices under the rows drawn are looked at: the corners of the band bound them (the
  // view is a parallel projection), with a vertex of margin for rounding.
  std::vector<Drawn> drawn;
  for (const SeenLandscape& l : shot.lands) {
    double lo_x = 1e300, lo_y = 1e300, hi_x = -1e300, hi_y = -1e300;
    for (int px : {0, shot.size_x - 1})
      for (int py : {first_row, first_row + std::max(rows, 1) - 1}) {
        const Vector w = world_at(px, py);
        const Vector local = l.t.inverse_transform_location({w.x, w.y, 0.0});
        lo_x = std::min(lo_x, local.x), hi_x = std::max(hi_x, local.x);
        lo_y = std::min(lo_y, local.y), hi_y = std::max(hi_y, local.y);
      }
    LandscapeGrid rect = l.grid;
    auto clamp_int = [](double v) { return static_cast<int>(std::clamp(v, -1e8, 1e8)); };
    if (std::isfinite(lo_x) && std::isfinite(lo_y) && std::isfinite(hi_x) && std::isfinite(hi_y)) {
      rect.x0 = clamp_int(std::floor(lo_x + 0.5)) - 2;
      rect.y0 = clamp_int(std::floor(lo_y + 0.5)) - 2;
      rect.size_x = clamp_int(std::floor(hi_x + 0.5)) + 3 - rect.x0;
      rect.size_y = clamp_int(std::floor(hi_y + 0.5)) + 3 - rect.y0;
    }
    drawn.push_back(prepare(l, rect));
  }
  for (int py = first_row; py < first_row + rows; ++py)
    for (int px = 0; px < shot.size_x; ++px) {
      const Vector p = world_at(px, py);
      std::uint8_t* o = out + (static_cast<std::size_t>(py - first_row) * static_cast<std::size_t>(shot.size_x) +
                               static_cast<std::size_t>(px)) * 4;
      o[0] = o[1] = o[2] = o[3] = 0;
      for (const Drawn& d : drawn)
        if (auto c = landscape_color(d, p.x, p.y)) {
          o[0] = encode(c->x, shot.srgb);
          o[1] = encode(c->y, shot.srgb);
          o[2] = encode(c->z, shot.srgb);
          o[3] = 255;
          break;
        }
    }
}

// The view of `cc` and the landscapes in it as they are now.
CaptureShot take_shot(SceneCaptureComponent2D& cc) {
  TextureRenderTarget2D* rt = cc.texture_target.get();
  if (cc.projection_type != CameraProjectionMode::ORTHOGRAPHIC)
    throw EditorError("the headless renderer draws orthographic captures only");
  ++cc.captures;
  std::vector<const Landscape*> lands;
  auto add = [&](const Actor* a) {
    auto* proxy = dynamic_cast<const LandscapeProxy*>(a);
    if (!proxy) return;
    const Landscape* l = proxy->get_landscape_actor().get();
    if (l && std::find(lands.begin(), lands.end(), l) == lands.end()) lands.push_back(l);
  };
  if (cc.primitive_render_mode == SceneCapturePrimitiveRenderMode::PRM_USE_SHOW_ONLY_LIST) {
    for (auto& a : cc.show_only_actors) add(a.get());
  } else if (Actor* owner = cc.get_owner(); owner && owner->get_world()) {
    for (auto& a : owner->get_world()->get_actors()) add(a.get());
  }
  CaptureShot shot{cc.get_world_transform(), cc.ortho_width, rt->size_x, rt->size_y,
                   rt->render_target_format == TextureRenderTargetFormat::RTF_RGBA8_SRGB, {}};
  for (const Landscape* l : lands) shot.lands.push_back(see(*l));
  return shot;
}

}  // namespace

void SceneCaptureComponent2D::show_only_actor_components(const Ref<Actor>& actor, bool) {
  if (!actor.expired()) show_only_actors.push_back(actor);
}

void SceneCaptureComponent2D::capture_scene() {
  check_call(*this, "capture_scene");
  TextureRenderTarget2D* rt = texture_target.get();
  if (!rt) return;
  // What is in view now is recorded; the pixels are drawn when they are read.
  auto shot = std::make_shared<const CaptureShot>(take_shot(*this));
  rt->queue_draw([shot](std::uint8_t* out, int first, int rows) { draw_shot(*shot, out, first, rows); });
}

void SceneCaptureComponent2D::capture_scene_rows(int first_row, int rows) {
  check_call(*this, "capture_scene");
  TextureRenderTarget2D* rt = texture_target.get();
  if (!rt) return;
  if (first_row < 0 || rows < 0 || first_row > rt->size_y - rows)
    throw EditorError("capture_scene_rows: rows " + std::to_string(first_row) + " + " + std::to_string(rows) +
                      " are outside the render target");
  const CaptureShot shot = take_shot(*this);
  if (rows > 0) draw_shot(shot, rt->pixel(0, first_row), first_row, rows);
}

SceneCapture2D::SceneCapture2D() { add_component<SceneCaptureComponent2D>("CaptureComponent2D"); }
Ref<SceneCaptureComponent2D> SceneCapture2D::capture_component2d() const {
  return find_component<SceneCaptureComponent2D>("CaptureComponent2D");
}

UNREAL_DEFINE_CLASS(SceneCaptureComponent2D,
                    k.def("projection_type", &SceneCaptureComponent2D::projection_type)
                        .def("ortho_width", &SceneCaptureComponent2D::ortho_width)
                        .def("capture_source", &SceneCaptureComponent2D::capture_source)
                        .def("primitive_render_mode", &SceneCaptureComponent2D::primitive_render_mode)
                        .def("capture_every_frame", &SceneCaptureComponent2D::capture_every_frame)
                        .def("capture_on_movement", &SceneCaptureComponent2D::capture_on_movement)
                        .def("texture_target", &SceneCaptureComponent2D::texture_target))
UNREAL_DEFINE_CLASS(SceneCapture2D, (void)0)

}  // namespace unreal
