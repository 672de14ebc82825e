/*
 * Replaces every point of one named spline component of an actor with the rows that Blender sends,
 * inside one editor transaction. The handler finds the actor by link id and the component by name,
 * then reads and checks every row into a SplineRow before anything changes. After that it clears
 * the spline, adds the points, sets each point's type and its custom tangents, sets the loop and
 * rebuilds the spline once. The answer goes out through _send when the actor is gone, and
 * otherwise through _inst_reply, on failure and on success alike.
 */
#include "editor_link/scatter/spline_edit.hpp"

#include <any>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/edits/msg.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/log.hpp"
#include "editor_link/scatter/inst_edit.hpp"
#include "editor_link/scene/actors.hpp"
#include "editor_link/scene/groups.hpp"
#include "editor_link/scene/instances.hpp"
#include "editor_link/scene/splines.hpp"
#include "headless/transaction.hpp"

namespace corvane_editor {

using corvane::Json;
using unreal::SplineComponent;
using unreal::SplineCoordinateSpace;
using unreal::SplinePointType;
using unreal::Vector;

namespace {

// The wire's custom-tangent type index: the only type whose tangents are applied.
constexpr long long CUSTOM_TANGENT = 2;

// arrive and leave are filled only for the custom-tangent type; any other row keeps them default
// and they are not applied.
struct SplineRow {
  Vector location, arrive, leave;
  long long type = CUSTOM_TANGENT;
};

double point_number(const Json& v, std::size_t i) {
  // Booleans count as numbers here through to_float; any other kind raises with the point's index
  // and the kind it holds.
  if (v.is_number() || v.is_boolean()) return corvane::to_float(v);
  throw corvane::Error("spline point " + std::to_string(i) + " holds " + std::string(corvane::py_type_name(v)) +
                       ", not a number");
}

// A row as the editor will apply it; raises for a row too short for what its type needs.
SplineRow read_row(const Json& row, std::size_t i) {
  if (!row.is_array()) throw corvane::Error("spline point " + std::to_string(i) + " must be a list of numbers");
  SplineRow r;
  // A row without a tenth value keeps the custom-tangent type, so it needs 9 numbers: a 3-number
  // row raises, while [x, y, z, 0, 0, 0, 0, 0, 0, 0] needs only its first 3.
  if (row.size() >= 10) r.type = corvane::to_int(row[9]);
  const std::size_t need = r.type == CUSTOM_TANGENT ? 9 : 3;
  if (row.size() < need)
    throw corvane::Error("spline point " + std::to_string(i) + " needs " + std::to_string(need) + " numbers, not " +
                         std::to_string(row.size()));
  r.location = {point_number(row[0], i), point_number(row[1], i), point_number(row[2], i)};
  if (r.type == CUSTOM_TANGENT) {
    r.arrive = {point_number(row[3], i), point_number(row[4], i), point_number(row[5], i)};
    r.leave = {point_number(row[6], i), point_number(row[7], i), point_number(row[8], i)};
  }
  return r;
}

SplinePointType point_type(long long index) {
  // An index outside PT's range falls back to the "CURVE" name, and a name matched by none of the
  // tests below also gives CURVE.
  const std::string name = index >= 0 && index < static_cast<long long>(PT.size()) ? PT[static_cast<std::size_t>(index)] : "CURVE";
  if (name == "CURVE_CLAMPED") return SplinePointType::CURVE_CLAMPED;
  if (name == "CURVE_CUSTOM_TANGENT") return SplinePointType::CURVE_CUSTOM_TANGENT;
  if (name == "LINEAR") return SplinePointType::LINEAR;
  if (name == "CONSTANT") return SplinePointType::CONSTANT;
  return SplinePointType::CURVE;
}

unreal::Ref<SplineComponent> spline_named(const ActorRef& a, const Json& name) {
  // Returns the first spline component whose name equals the text; an empty reference when there
  // is no actor, the name is not text, or nothing matches.
  if (a.is_none() || !name.is_string()) return {};
  for (const auto& c : a->get_components_by_class(SplineComponent::static_class()))
    if (c->get_name() == name.get<std::string>()) return c.cast<SplineComponent>();
  return {};
}

}  // namespace

void _h_spline_edit(const Json& m) {
  // A missing id becomes "" and a missing comp becomes null, so the answer always echoes both
  // keys.
  const Json aid = m.contains("id") ? m["id"] : Json("");
  const Json comp = m.contains("comp") ? m["comp"] : Json();
  const ActorRef a = find_by_id(aid);
  const unreal::Ref<SplineComponent> c = spline_named(a, comp);
  Json answer{{"t", "spline_done"}, {"id", aid}, {"comp", comp}, {"ok", false}};
  // A spline that is missing, or for which _ucs is true, is answered with ok false and a message,
  // and is left unchanged.
  if (!c.get() || _ucs(c)) {
    answer["msg"] = c.get() ? SPLINE_FROM_UCS : SPLINE_NOT_FOUND;
    if (a.is_none())
      _send(answer);
    else
      _inst_reply(a, aid, answer);
    return;
  }
  std::vector<SplineRow> rows;
  auto pts = m.find("pts");
  // A missing or null "pts" gives no rows, which leaves the spline cleared of every point.
  if (pts != m.end() && !pts->is_null()) {
    if (!pts->is_array()) throw corvane::Error("\"pts\" must be a list");
    rows.reserve(pts->size());
    for (std::size_t i = 0; i < pts->size(); ++i) rows.push_back(read_row((*pts)[i], i));
  }
  const bool closed = corvane::truthy(m.contains("closed") ? m["closed"] : Json(false));

  const auto local = SplineCoordinateSpace::LOCAL;
  {
    // Everything up to the closing brace is one undo step, and the transaction ends before the
    // viewports are redrawn.
    unreal::ScopedEditorTransaction tr("Ostrel: spline " + a->get_actor_label());
    // modify is called before any change so that the undo step records the actor and the
    // component.
    a->modify();
    c->modify();
    // Each call passes false, so the spline is rebuilt once, by update_spline, after every point,
    // type and tangent is set.
    c->clear_spline_points(false);
    for (const SplineRow& r : rows) c->add_spline_point(r.location, local, false);
    // Types and tangents are set by index in a second pass, once every point exists.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const int index = static_cast<int>(i);
      c->set_spline_point_type(index, point_type(rows[i].type), false);
      if (rows[i].type == CUSTOM_TANGENT) c->set_tangents_at_spline_point(index, rows[i].arrive, rows[i].leave, local, false);
    }
    c->set_closed_loop(closed, false);
    c->update_spline();
    // The points set here are kept as the component's own instead of being regenerated by the
    // construction script.
    c->set_override_construction_script(true);
    // Without the plugin nothing reruns the scripts: the editor's scripting API has no call for it.
    if (const auto lib = _kvxf(); lib && lib->has("rerun_construction_scripts"))
      lib->call("rerun_construction_scripts", {std::any(unreal::Ref<unreal::Object>(a))});
  }
  _invalidate_viewports();
  _log("spline " + a->get_actor_label() + "." + c->get_name() + ": " + std::to_string(rows.size()) +
       " points from Blender");
  answer["ok"] = true;
  _inst_reply(a, aid, answer);
}

}  // namespace corvane_editor
