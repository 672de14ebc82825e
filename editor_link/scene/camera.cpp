/*
 * Reads and writes camera lens values as JSON records. A cine camera exposes its focal length and
 * sensor width and height, rounded to 4 places by _r. Any other camera exposes only its field of
 * view in degrees, which a focal length can also set through the sensor width. Both directions
 * find the camera component on every call.
 */
#include "editor_link/scene/camera.hpp"

#include <cmath>
#include <numbers>
#include <nlohmann/json.hpp>

#include "editor_link/scene/names.hpp"
#include "editor_link/scene/records.hpp"
#include "headless/actor.hpp"

namespace corvane_editor {

namespace {
unreal::Ref<unreal::CameraComponent> camera_comp(const ActorRef& actor) {
  auto cc = actor->get_component_by_class(unreal::CameraComponent::static_class()).cast<unreal::CameraComponent>();
  if (cc.is_none()) throw corvane::Error("the actor has no camera component");
  return cc;
}
unreal::Ref<unreal::CineCameraComponent> cine_comp(const ActorRef& actor) {
  // The actor is assumed to be a cine camera here; callers test is_a first.
  auto cc = actor.cast<unreal::CineCameraActor>()->get_cine_camera_component();
  if (cc.is_none()) throw corvane::Error("the cine camera has no camera component");
  return cc;
}
}  // namespace

corvane::Json _camera_props(const ActorRef& actor) {
  corvane::Json p = corvane::Json::object();
  if (actor->is_a<unreal::CineCameraActor>()) {
    auto cc = cine_comp(actor);
    const auto fb = cc->get_editor_property<unreal::CameraFilmbackSettings>("filmback");
    p["focal"] = _r(cc->get_editor_property<double>("current_focal_length"), 4);
    p["sw"] = _r(fb.sensor_width, 4);
    p["sh"] = _r(fb.sensor_height, 4);
  } else {
    p["fov"] = _r(camera_comp(actor)->get_editor_property<double>("field_of_view"), 4);
  }
  return p;
}

void _apply_camera(const ActorRef& actor, const corvane::Json& p) {
  // Runs before the first write, so one bad value leaves the camera unchanged.
  require_finite(p, {"focal", "sw", "sh", "fov"});
  if (actor->is_a<unreal::CineCameraActor>()) {
    auto cc = cine_comp(actor);
    cc->modify();
    if (has(p, "sw") || has(p, "sh")) {
      // Filmback is read, patched and written back whole, so a record with only "sw" keeps the
      // current sensor height.
      auto fb = cc->get_editor_property<unreal::CameraFilmbackSettings>("filmback");
      if (has(p, "sw")) fb.sensor_width = p["sw"].get<double>();
      if (has(p, "sh")) fb.sensor_height = p["sh"].get<double>();
      cc->set_editor_property("filmback", fb);
    }
    if (has(p, "focal")) cc->set_editor_property("current_focal_length", p["focal"].get<double>());
    return;
  }
  auto cc = camera_comp(actor);
  // For a plain camera, "fov" wins over "focal"; with neither key present, nothing is written.
  if (has(p, "fov")) {
    cc->modify();
    cc->set_editor_property("field_of_view", p["fov"].get<double>());
  } else if (has(p, "focal")) {
    const double focal = p["focal"].get<double>();
    if (focal == 0) throw corvane::Error("focal must not be 0");
    // Without "sw" the width defaults to 36: focal 50 gives 2·atan(18/50) ≈ 39.6 degrees.
    const double s = has(p, "sw") ? p["sw"].get<double>() : 36.0;
    cc->modify();
    cc->set_editor_property("field_of_view", 2 * std::atan((s / 2.0) / focal) * 180.0 / std::numbers::pi);
  }
}

}  // namespace corvane_editor
