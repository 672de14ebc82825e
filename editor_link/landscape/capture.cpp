#include "editor_link/landscape/capture.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

#include "editor_link/landscape/heights.hpp"
#include "editor_link/scene/editor_access.hpp"
#include "headless/rendering.hpp"
#include "headless/scene_capture.hpp"
#include "headless/subsystems.hpp"
#include "headless/world.hpp"

namespace corvane_editor {

using unreal::Ref;

std::pair<long long, long long> _ter_capture_size(const TerrainLayout& lay) {
  const long long nx = std::max(lay.ext[2] - lay.ext[0], 1LL), ny = std::max(lay.ext[3] - lay.ext[1], 1LL);
  const long long side = std::min(TER_TEX_MAX, std::max(TER_TEX_MIN, TER_TEX_PER_QUAD * std::max(nx, ny) + 1));
  auto scaled = [&](long long a, long long b) {
    return std::max(1LL, static_cast<long long>(std::nearbyint(static_cast<double>(side) * static_cast<double>(a) /
                                                               static_cast<double>(b))));
  };
  if (ny > nx) return {scaled(nx, ny), side};
  return {side, scaled(ny, nx)};
}

std::string _ter_capture(const Ref<unreal::Landscape>& land, const std::vector<ActorRef>& parts,
                         const TerrainLayout& lay, const std::string& name) {
  unreal::World* world = _ter_world();
  const long long x0 = lay.ext[0], y0 = lay.ext[1], x1 = lay.ext[2], y1 = lay.ext[3];
  const unreal::Vector scale = land->get_actor_scale3d();
  const unreal::Rotator rotation = land->get_actor_rotation();
  const unreal::Vector c = land->get_actor_transform().transform_location(
      {static_cast<double>(x0 + x1) / 2.0, static_cast<double>(y0 + y1) / 2.0, 0.0});
  double z = c.z;
  for (const ActorRef& part : parts) {
    const auto [origin, half] = part->get_actor_bounds(false);
    if (half.x > 0 || half.y > 0) z = std::max(z, origin.z + half.z);
  }
  const auto [width, height] = _ter_capture_size(lay);
  auto rt = unreal::RenderingLibrary::create_render_target2d(world, static_cast<int>(width), static_cast<int>(height),
                                                             unreal::TextureRenderTargetFormat::RTF_RGBA8_SRGB);
  std::optional<std::vector<ActorRef>> selection;
  Ref<unreal::Actor> cap;
  auto clean_up = [&] {
    if (auto* a = cap.get(); a && a->get_world()) a->get_world()->destroy_actor(*a);
    unreal::RenderingLibrary::release_render_target2d(rt);
    if (selection) {
      try {
        _eas().set_selected_level_actors(*selection);
      } catch (const corvane::Error&) {
        // The capture counts as done even when the selection cannot be put back.
      }
    }
  };
  try {
    selection = _eas().get_selected_level_actors();
    cap = _eas().spawn_actor_from_class(unreal::SceneCapture2D::static_class(),
                                        {c.x, c.y, z + TER_CAPTURE_LIFT_CM},
                                        unreal::Rotator(-90.0, rotation.yaw - 90.0, 0.0), true);
    auto capture = cap.cast<unreal::SceneCapture2D>();
    if (capture.expired()) throw corvane::Error("the scene capture could not be spawned");
    auto cc = capture->capture_component2d();
    cc->set_editor_property("projection_type", unreal::CameraProjectionMode::ORTHOGRAPHIC);
    cc->set_editor_property("ortho_width", static_cast<double>(std::max(x1 - x0, 1LL)) * scale.x);
    cc->set_editor_property("capture_source", unreal::SceneCaptureSource::SCS_BASE_COLOR);
    cc->set_editor_property("primitive_render_mode", unreal::SceneCapturePrimitiveRenderMode::PRM_USE_SHOW_ONLY_LIST);
    for (const ActorRef& part : parts) cc->show_only_actor_components(part, false);
    cc->set_editor_property("capture_every_frame", false);
    cc->set_editor_property("capture_on_movement", false);
    cc->set_editor_property("texture_target", rt);
    cc->capture_scene();
    unreal::RenderingLibrary::export_render_target(world, rt, _ter_dir(), name + ".png");
  } catch (...) {
    clean_up();
    throw;
  }
  clean_up();
  return (std::filesystem::path(_ter_dir()) / (name + ".png")).string();
}

}  // namespace corvane_editor
