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

// One landscape as the capture draws it: its transform and which grid vertices of the rectangle
// the capture can look at are loaded.
struct Drawn {
  const Landscape* land;
  Transform t;
  LandscapeGrid rect;        // the vertices looked at (a part of the landscape's grid)
  std::vector<char> loaded;  // per vertex of rect
};

// `rect` is clipped to the landscape's grid.
Drawn prepare(const Landscape& land, const Transform& t, LandscapeGrid rect) {
  const int rx1 = std::min(rect.x0 + rect.size_x, land.grid.x0 + land.grid.size_x);
  const int ry1 = std::min(rect.y0 + rect.size_y, land.grid.y0 + land.grid.size_y);
  rect.x0 = std::max(rect.x0, land.grid.x0);
  rect.y0 = std::max(rect.y0, land.grid.y0);
  rect.size_x = std::max(0, rx1 - rect.x0);
  rect.size_y = std::max(0, ry1 - rect.y0);
  Drawn d{&land, t, rect, std::vector<char>(rect.count(), 0)};
  const int cs = land.component_size_quads;
  auto mark = [&](const LandscapeProxy& part) {
    for (const auto& c : part.get_components<LandscapeComponent>()) {
      const LandscapeComponent* comp = c.get();
      if (!comp) continue;
      const int ylo = std::max(comp->section_base_y, rect.y0), yhi = std::min(comp->section_base_y + cs, ry1 - 1);
      const int xlo = std::max(comp->section_base_x, rect.x0), xhi = std::min(comp->section_base_x + cs, rx1 - 1);
      for (int y = ylo; y <= yhi; ++y)
        for (int x = xlo; x <= xhi; ++x) d.loaded[rect.index(x, y)] = 1;
    }
  };
  mark(land);
  if (World* w = land.get_world())
    for (const auto& a : w->get_actors()) {
      auto proxy = a.cast<LandscapeProxy>();
      if (const LandscapeProxy* p = proxy.get(); p && p != &land && p->get_landscape_actor().get() == &land) mark(*p);
    }
  return d;
}

// The vertex nearest to a local point, as the capture rounds it.
int nearest(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// The base colour of a drawn landscape at world (wx, wy), or nothing off its loaded surface.
std::optional<Vector> landscape_color(const Drawn& d, double wx, double wy) {
  const Landscape& land = *d.land;
  const Vector local = d.t.inverse_transform_location({wx, wy, 0.0});
  const int x = nearest(local.x), y = nearest(local.y);
  if (!d.rect.contains(x, y) || !d.loaded[d.rect.index(x, y)]) return std::nullopt;
  Vector sum;
  double total = 0.0;
  for (const auto& [name, settings] : land.target_layers) {
    const double w = land.get_weight(name, x, y) / 255.0;
    if (w <= 0.0) continue;
    auto* info = settings.layer_info_obj.get();
    sum = sum + (info ? info->layer_usage_debug_color : LANDSCAPE_BASE_COLOR) * w;
    total += w;
  }
  if (total <= 0.0) return LANDSCAPE_BASE_COLOR;
  if (total < 1.0) return sum + LANDSCAPE_BASE_COLOR * (1.0 - total);
  return sum * (1.0 / total);
}

}  // namespace

void SceneCaptureComponent2D::show_only_actor_components(const Ref<Actor>& actor, bool) {
  if (!actor.expired()) show_only_actors.push_back(actor);
}

void SceneCaptureComponent2D::capture_scene() {
  check_call(*this, "capture_scene");
  if (TextureRenderTarget2D* rt = texture_target.get()) draw_rows(0, rt->size_y);
}

void SceneCaptureComponent2D::capture_scene_rows(int first_row, int rows) {
  check_call(*this, "capture_scene");
  TextureRenderTarget2D* rt = texture_target.get();
  if (!rt) return;
  if (first_row < 0 || rows < 0 || first_row > rt->size_y - rows)
    throw EditorError("capture_scene_rows: rows " + std::to_string(first_row) + " + " + std::to_string(rows) +
                      " are outside the render target");
  draw_rows(first_row, rows);
}

void SceneCaptureComponent2D::draw_rows(int first_row, int rows) {
  TextureRenderTarget2D* rt = texture_target.get();
  if (projection_type != CameraProjectionMode::ORTHOGRAPHIC)
    throw EditorError("the headless renderer draws orthographic captures only");
  ++captures;
  std::vector<const Landscape*> lands;
  std::vector<Drawn> drawn;
  auto add = [&](const Actor* a) {
    auto* proxy = dynamic_cast<const LandscapeProxy*>(a);
    if (!proxy) return;
    const Landscape* l = proxy->get_landscape_actor().get();
    if (l && std::find(lands.begin(), lands.end(), l) == lands.end()) lands.push_back(l);
  };
  if (primitive_render_mode == SceneCapturePrimitiveRenderMode::PRM_USE_SHOW_ONLY_LIST) {
    for (auto& a : show_only_actors) add(a.get());
  } else if (Actor* owner = get_owner(); owner && owner->get_world()) {
    for (auto& a : owner->get_world()->get_actors()) add(a.get());
  }
  const Transform t = get_world_transform();
  const Vector right = t.rotation.rotate_vector({0, 1, 0}), up = t.rotation.rotate_vector({0, 0, 1});
  const double ow = ortho_width, oh = ortho_width * rt->size_y / rt->size_x;
  auto world_at = [&](int px, int py) {
    return t.translation + right * (((px + 0.5) / rt->size_x - 0.5) * ow) + up * ((0.5 - (py + 0.5) / rt->size_y) * oh);
  };
  // Only the vertices under the rows drawn are looked at: the corners of the band bound them (the
  // view is a parallel projection), with a vertex of margin for rounding.
  for (const Landscape* l : lands) {
    const Transform lt = l->get_actor_transform();
    double lo_x = 1e300, lo_y = 1e300, hi_x = -1e300, hi_y = -1e300;
    for (int px : {0, rt->size_x - 1})
      for (int py : {first_row, first_row + std::max(rows, 1) - 1}) {
        const Vector w = world_at(px, py);
        const Vector local = lt.inverse_transform_location({w.x, w.y, 0.0});
        lo_x = std::min(lo_x, local.x), hi_x = std::max(hi_x, local.x);
        lo_y = std::min(lo_y, local.y), hi_y = std::max(hi_y, local.y);
      }
    LandscapeGrid rect = l->grid;
    auto clamp_int = [](double v) { return static_cast<int>(std::clamp(v, -1e8, 1e8)); };
    if (std::isfinite(lo_x) && std::isfinite(lo_y) && std::isfinite(hi_x) && std::isfinite(hi_y)) {
      rect.x0 = clamp_int(std::floor(lo_x + 0.5)) - 2;
      rect.y0 = clamp_int(std::floor(lo_y + 0.5)) - 2;
      rect.size_x = clamp_int(std::floor(hi_x + 0.5)) + 3 - rect.x0;
      rect.size_y = clamp_int(std::floor(hi_y + 0.5)) + 3 - rect.y0;
    }
    drawn.push_back(prepare(*l, lt, rect));
  }
  const bool srgb = rt->render_target_format == TextureRenderTargetFormat::RTF_RGBA8_SRGB;
  for (int py = first_row; py < first_row + rows; ++py)
    for (int px = 0; px < rt->size_x; ++px) {
      const Vector p = world_at(px, py);
      std::uint8_t* out = rt->pixel(px, py);
      out[0] = out[1] = out[2] = out[3] = 0;
      for (const Drawn& d : drawn)
        if (auto c = landscape_color(d, p.x, p.y)) {
          out[0] = encode(c->x, srgb);
          out[1] = encode(c->y, srgb);
          out[2] = encode(c->z, srgb);
          out[3] = 255;
          break;
        }
    }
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
