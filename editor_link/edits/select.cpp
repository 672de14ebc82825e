/*
 * Mirrors a Blender selection into the editor and can frame it. Ids resolve to live actors and
 * unknown ones are dropped. The editor selection is replaced, and the sorted path names are stored
 * as sel_last. Framing merges the actors' bounding boxes into one box and treats half its diagonal
 * as a sphere radius. It then backs the camera away along its view direction until the sphere fits
 * the field of view.
 */
#include "editor_link/edits/select.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/edits/msg.hpp"
#include "editor_link/link/neighbours.hpp"
#include "editor_link/scene/actors.hpp"
#include "editor_link/scene/editor_access.hpp"
#include "headless/subsystems.hpp"

namespace corvane_editor {

using corvane::Json;

void _h_select(const Json& m) {
  std::vector<ActorRef> found;
  // A missing "ids" clears the editor selection, because found stays empty.
  if (auto it = m.find("ids"); it != m.end()) {
    if (!it->is_array()) throw corvane::Error("\"ids\" of a \"select\" message must be a list");
    for (const Json& id : *it)
      if (ActorRef a = find_by_id(id); !a.is_none()) found.push_back(a);
  }
  _eas().set_selected_level_actors(found);
  std::vector<std::string> ids;
  ids.reserve(found.size());
  for (const ActorRef& a : found) ids.push_back(a->get_path_name());
  // Sorted so that sel_last does not depend on the order of the ids in the message.
  std::sort(ids.begin(), ids.end());
  state().sel_last = std::move(ids);
  auto flag = [&](const char* key) {
    auto it = m.find(key);
    return it != m.end() && corvane::truthy(*it);
  };
  if (flag("frame") && !found.empty()) _frame_actors(found);
  // The to_front hook may be unset, in which case focus does nothing.
  if (flag("focus") && neighbours().to_front) neighbours().to_front();
}

void _frame_actors(const std::vector<ActorRef>& acts) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  double lo[3] = {inf, inf, inf}, hi[3] = {-inf, -inf, -inf};
  for (const ActorRef& a : acts) {
    std::pair<unreal::Vector, unreal::Vector> b;
    try {
      // Bounds come as centre and half extent, and an actor whose bounds raise is skipped.
      b = a->get_actor_bounds(false);
    } catch (const corvane::Error&) {
      continue;
    }
    const double o[3] = {b.first.x, b.first.y, b.first.z}, e[3] = {b.second.x, b.second.y, b.second.z};
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], o[i] - e[i]);
      hi[i] = std::max(hi[i], o[i] + e[i]);
    }
  }
  // A still-infinite lower bound means no actor gave bounds, which includes an empty list.
  if (lo[0] == inf) return;
  const unreal::Vector centre((lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2);
  // Example: a box of 200 by 200 by 100 cm gives a radius of 0.5 * sqrt(200² + 200² + 100²) = 150
  // cm.
  double radius = 0.5 * std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                  (hi[2] - lo[2]) * (hi[2] - lo[2]));
  if (radius < FRAME_MIN_RADIUS_CM) radius = FRAME_MIN_RADIUS_CM;

  const auto ues = unreal::get_editor_subsystem<unreal::UnrealEditorSubsystem>();
  const unreal::Rotator rot = ues.get_level_viewport_camera_info().second;
  double fov = FRAME_DEFAULT_FOV_DEG;
  try {
    fov = unreal::get_editor_subsystem<unreal::LevelEditorSubsystem>().get_level_viewport_fov("");
  } catch (const corvane::Error&) {
  }
  // A field of view that is not a number ends at the lower bound.
  fov = std::isnan(fov) ? FRAME_MIN_FOV_DEG : std::max(std::min(fov, FRAME_MAX_FOV_DEG), FRAME_MIN_FOV_DEG);
  // This is the distance at which the sphere touches the view's edges, using half the field of
  // view, fov/2 degrees or fov·π/360 radians. Example: radius 150 and fov 90 give 150 / sin 45° ≈
  // 212 cm, and times 1.1 that is about 233 cm.
  const double dist = radius / std::sin(fov * std::numbers::pi / 360.0) * FRAME_MARGIN;
  const unreal::Vector fwd = unreal::MathLibrary::get_forward_vector(rot);
  // The camera is placed dist behind the centre along its own forward vector, with its rotation
  // unchanged.
  ues.set_level_viewport_camera_info(
      unreal::Vector(centre.x - fwd.x * dist, centre.y - fwd.y * dist, centre.z - fwd.z * dist), rot);
  _invalidate_viewports();
}

}  // namespace corvane_editor
