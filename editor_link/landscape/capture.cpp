/*
 * Captures a landscape's base colour from straight above. capture_view places an orthographic
 * camera over the centre of the layout's extent, above the highest loaded part, and
 * _ter_capture_size sets the image size from the extent. with_capture spawns a transient capture
 * actor that draws only the given parts. It destroys that actor and restores the user's selection
 * on every path. _ter_capture ties these together in order (view, target, capture, write) and
 * releases the render target whether or not the write succeeds.
 */
#include "editor_link/landscape/capture.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <tuple>

#include "editor_link/landscape/heights.hpp"
#include "editor_link/scene/editor_access.hpp"
#include "headless/rendering.hpp"
#include "headless/scene_capture.hpp"
#include "headless/subsystems.hpp"
#include "headless/world.hpp"

namespace corvane_editor {

using unreal::Ref;

// For example, an extent of 0..1008 by 0..504 quads gives nx=1008 and ny=504. The side is
// 4*1008+1=4033, which lies between TER_TEX_MIN and TER_TEX_MAX. The height is
// nearbyint(4033*504/1008)=nearbyint(2016.5)=2016 under the default round-to-even mode.
std::pair<long long, long long> _ter_capture_size(const TerrainLayout& lay) {
  const long long nx = std::max(lay.ext[2] - lay.ext[0], 1LL), ny = std::max(lay.ext[3] - lay.ext[1], 1LL);
  const long long side = std::min(TER_TEX_MAX, std::max(TER_TEX_MIN, TER_TEX_PER_QUAD * std::max(nx, ny) + 1));
  auto scaled = [&](long long a, long long b) {
    return std::max(1LL, static_cast<long long>(std::nearbyint(static_cast<double>(side) * static_cast<double>(a) /
                                                               static_cast<double>(b))));
  };
  // On a tie (nx == ny) this branch is not taken, so a square extent gives side by side.
  if (ny > nx) return {scaled(nx, ny), side};
  return {side, scaled(ny, nx)};
}

CaptureView capture_view(const Ref<unreal::Landscape>& land, const std::vector<ActorRef>& parts,
                         const TerrainLayout& lay) {
  const long long x0 = lay.ext[0], y0 = lay.ext[1], x1 = lay.ext[2], y1 = lay.ext[3];
  const unreal::Vector scale = land->get_actor_scale3d();
  const unreal::Rotator rotation = land->get_actor_rotation();
  // The middle of the extent in the landscape's local space, moved to world space; its z is the
  // landscape plane.
  const unreal::Vector c = land->get_actor_transform().transform_location(
      {static_cast<double>(x0 + x1) / 2.0, static_cast<double>(y0 + y1) / 2.0, 0.0});
  double z = c.z;
  for (const ActorRef& part : parts) {
    const auto [origin, half] = part->get_actor_bounds(false);
    // A part whose bounds have no horizontal size is ignored, so an empty actor cannot change the
    // height.
    if (half.x > 0 || half.y > 0) z = std::max(z, origin.z + half.z);
  }
  CaptureView v;
  v.at = {c.x, c.y, z + TER_CAPTURE_LIFT_CM};
  // A pitch of -90 looks straight down, and the yaw follows the landscape's own yaw, so the image
  // turns with it.
  v.rotation = unreal::Rotator(-90.0, rotation.yaw - 90.0, 0.0);
  // Covers the x span in world units; for example, 1008 quads at an x scale of 100 give 100800.
  v.ortho_width = static_cast<double>(std::max(x1 - x0, 1LL)) * scale.x;
  std::tie(v.width, v.height) = _ter_capture_size(lay);
  return v;
}

void with_capture(const CaptureView& view, const std::vector<ActorRef>& parts,
                  const Ref<unreal::TextureRenderTarget2D>& rt,
                  const std::function<void(unreal::SceneCaptureComponent2D&)>& draw) {
  // Empty until the selection has been read, so clean_up restores it only if it was captured
  // first.
  std::optional<std::vector<ActorRef>> selection;
  Ref<unreal::Actor> cap;
  auto clean_up = [&] {
    if (auto* a = cap.get(); a && a->get_world()) a->get_world()->destroy_actor(*a);
    if (selection) {
      try {
        _eas().set_selected_level_actors(*selection);
      } catch (const corvane::Error&) {
        // The capture counts as done even when the selection cannot be put back.
      }
    }
  };
  // All setup and the draw share one try, so a failure at any step still destroys the actor and
  // restores the selection before the error goes on.
  try {
    selection = _eas().get_selected_level_actors();
    cap = _eas().spawn_actor_from_class(unreal::SceneCapture2D::static_class(), view.at, view.rotation, true);
    auto capture = cap.cast<unreal::SceneCapture2D>();
    if (capture.expired()) throw corvane::Error("the scene capture could not be spawned");
    auto cc = capture->capture_component2d();
    cc->set_editor_property("projection_type", unreal::CameraProjectionMode::ORTHOGRAPHIC);
    cc->set_editor_property("ortho_width", view.ortho_width);
    cc->set_editor_property("capture_source", unreal::SceneCaptureSource::SCS_BASE_COLOR);
    // With the show-only list, only the landscape's parts reach the image and any other actor in
    // view is left out.
    cc->set_editor_property("primitive_render_mode", unreal::SceneCapturePrimitiveRenderMode::PRM_USE_SHOW_ONLY_LIST);
    for (const ActorRef& part : parts) cc->show_only_actor_components(part, false);
    // Nothing captures on its own; only the draw callback triggers a capture.
    cc->set_editor_property("capture_every_frame", false);
    cc->set_editor_property("capture_on_movement", false);
    cc->set_editor_property("texture_target", rt);
    draw(*cc.get());
  } catch (...) {
    clean_up();
    throw;
  }
  clean_up();
}

// Uses an sRGB format because this is a colour image, unlike the RGBA8 height targets.
Ref<unreal::TextureRenderTarget2D> capture_target(const CaptureView& view) {
  return unreal::RenderingLibrary::create_render_target2d(_ter_world(), static_cast<int>(view.width),
                                                          static_cast<int>(view.height),
                                                          unreal::TextureRenderTargetFormat::RTF_RGBA8_SRGB);
}

std::string _ter_capture(const Ref<unreal::Landscape>& land, const std::vector<ActorRef>& parts,
                         const TerrainLayout& lay, const std::string& name) {
  const Folder terrain = _ter_folder();
  const CaptureView view = capture_view(land, parts, lay);
  auto rt = capture_target(view);
  try {
    with_capture(view, parts, rt, [](unreal::SceneCaptureComponent2D& cc) { cc.capture_scene(); });
    _ter_write_target(rt, terrain, name + ".png", unreal::PngOptions{}.level);
  } catch (...) {
    unreal::RenderingLibrary::release_render_target2d(rt);
    throw;
  }
  unreal::RenderingLibrary::release_render_target2d(rt);
  return terrain.child(name + ".png");
}

}  // namespace corvane_editor
