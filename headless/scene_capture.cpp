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

// The base colour of `land` at world (wx, wy), or nothing off its loaded surface.
std::optional<Vector> landscape_color(const Landscape& land, double wx, double wy) {
  if (!land.get_height_at_location(wx, wy)) return std::nullopt;
  const Vector local = land.get_actor_transform().inverse_transform_location({wx, wy, 0.0});
  const int x = static_cast<int>(std::lround(local.x)), y = static_cast<int>(std::lround(local.y));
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
  TextureRenderTarget2D* rt = texture_target.get();
  if (!rt) return;
  if (projection_type != CameraProjectionMode::ORTHOGRAPHIC)
    throw EditorError("the headless renderer draws orthographic captures only");
  ++captures;
  std::vector<const Landscape*> lands;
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
  const bool srgb = rt->render_target_format == TextureRenderTargetFormat::RTF_RGBA8_SRGB;
  for (int py = 0; py < rt->size_y; ++py)
    for (int px = 0; px < rt->size_x; ++px) {
      const Vector p = t.translation + right * (((px + 0.5) / rt->size_x - 0.5) * ow) +
                       up * ((0.5 - (py + 0.5) / rt->size_y) * oh);
      std::uint8_t* out = rt->pixel(px, py);
      out[0] = out[1] = out[2] = out[3] = 0;
      for (const Landscape* l : lands)
        if (auto c = landscape_color(*l, p.x, p.y)) {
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
