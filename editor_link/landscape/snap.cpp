/*
 * Keeps foliage following sculpted landscape heights. _ter_mark_snap turns a changed pixel
 * rectangle into a world-space box, asks the plugin library from _kvxf to mark that box, and
 * queues one delayed direct snap per entry of SNAP_DELAYS_S in state().ter_snap. _ter_snap_tick,
 * called repeatedly, runs and removes the entries whose time has come. _ter_snap_mode and
 * _ter_snap_note read the snapping mode and build the once-per-landscape note. Plugin errors
 * become "" or a warning; only a malformed rectangle raises.
 */
#include "editor_link/landscape/snap.hpp"

#include <algorithm>
#include <any>
#include <cmath>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/landscape/heights.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/log.hpp"
#include "editor_link/scene/actors.hpp"
#include "editor_link/scene/instances.hpp"
#include "headless/world.hpp"

namespace corvane_editor {

using corvane::Json;
using unreal::Ref;

namespace {

// Wraps a coordinate triple as the unreal::Vector the plugin calls take as an argument.
std::any vec_arg(const std::array<double, 3>& v) { return std::any(unreal::Vector(v[0], v[1], v[2])); }

}  // namespace

std::string _ter_snap_mode() {
  const auto lib = _kvxf();
  if (!lib) return {};
  try {
    const std::any r = lib->call("get_foliage_snapping_mode");
    // A result that is not a string gives "", the same as no plugin.
    if (const auto* s = std::any_cast<std::string>(&r)) return *s;
    return {};
  } catch (const corvane::Error&) {
    return {};
  }
}

std::string _ter_snap_note(const Ref<unreal::Landscape>& land) {
  const std::string key = land->get_path_name();
  // The path is recorded before the foliage check, so a landscape is looked at once per state,
  // even when it has no foliage that time.
  if (!state().snap_noted.insert(key).second) return {};
  try {
    unreal::World* world = _ter_world();
    if (!world) return {};
    bool any = false;
    for (const auto& a : world->get_actors()) {
      // Only foliage actors count, and the first instanced mesh component with any instance ends
      // both loops.
      if (a.cast<unreal::InstancedFoliageActor>().expired()) continue;
      for (const auto& c : a->get_components<unreal::InstancedStaticMeshComponent>())
        if (c->get_instance_count() != 0) {
          any = true;
          break;
        }
      if (any) break;
    }
    if (!any) return {};
    return "foliage on " + land->get_actor_label() +
           " stays where it was after sculpts (Unreal's sculpt brush does the same): Project Settings > Engine > "
           "Landscape > Foliage Landscape Snapping Mode is Don't Snap - set Snap Under Brush Only to have it follow";
  } catch (const corvane::Error&) {
    return {};
  }
}

void _ter_mark_snap(const Ref<unreal::Landscape>& land, const TerrainLayout& lay, const Json& rect) {
  const auto lib = _kvxf();
  // A null or empty rect, or Don't Snap mode, returns before the rectangle is validated.
  if (!lib || rect.is_null() || (rect.is_array() && rect.empty()) || _ter_snap_mode() == "DontSnap") return;
  if (!rect.is_array() || rect.size() != 4) throw corvane::Error("the changed rectangle is not four numbers");
  double r[4];
  for (std::size_t i = 0; i < 4; ++i) r[i] = corvane::to_float(rect[i]);
  const unreal::Transform t = land->get_actor_transform();
  // x and y start at infinity so the first corner sets them; z spans the fixed half height
  // whatever the landscape's heights.
  std::array<double, 3> lo{INFINITY, INFINITY, -SNAP_BOX_HALF_HEIGHT_CM}, hi{-INFINITY, -INFINITY, SNAP_BOX_HALF_HEIGHT_CM};
  // The four corners of the rect widened by one pixel each way, offset by the layout origin
  // ext[0], ext[1], go through the actor transform. Example: rect [10,20,30,40] with origin (0,0)
  // gives x in {9,31} and y in {19,41}.
  for (double i : {r[0] - 1, r[2] + 1})
    for (double j : {r[1] - 1, r[3] + 1}) {
      const unreal::Vector p = t.transform_location({static_cast<double>(lay.ext[0]) + i, static_cast<double>(lay.ext[1]) + j, 0.0});
      lo[0] = std::min(lo[0], p.x);
      lo[1] = std::min(lo[1], p.y);
      hi[0] = std::max(hi[0], p.x);
      hi[1] = std::max(hi[1], p.y);
    }
  // A failed mark is only warned about; the direct snaps are still queued below.
  try {
    lib->call("mark_foliage_snap_area", {std::any(Ref<unreal::Object>(land)), vec_arg(lo), vec_arg(hi)});
  } catch (const corvane::Error& e) {
    _warn(std::string("foliage snapping: ") + e.what());
  }
  const double now = corvane::clock::now();
  // One entry per delay: at clock time t they fall due at t+0.6, t+2.0 and t+5.0.
  for (double d : SNAP_DELAYS_S) state().ter_snap.push_back({land->get_path_name(), lo, hi, now + d});
}

void _ter_snap_tick() {
  auto& pending = state().ter_snap;
  std::vector<SnapEntry> due, rest;
  for (const SnapEntry& e : pending) (corvane::clock::now() >= e.due ? due : rest).push_back(e);
  // With nothing due, the pending list is left untouched.
  if (due.empty()) return;
  // Due entries leave the list before their calls, so each runs once even when its call fails.
  pending = std::move(rest);
  const auto lib = _kvxf();
  for (const SnapEntry& e : due) {
    const ActorRef land = _find_actor(e.aid);
    if (land.expired() || !lib) continue;
    try {
      lib->call("snap_foliage_to_landscape", {std::any(Ref<unreal::Object>(land)), vec_arg(e.lo), vec_arg(e.hi)});
    } catch (const corvane::Error& e2) {
      _warn(std::string("foliage snapping: ") + e2.what());
    }
  }
}

}  // namespace corvane_editor
