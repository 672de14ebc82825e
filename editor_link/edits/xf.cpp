/*
 * Moves actors live while the artist drags in Blender, then folds each drag into one undo step.
 * _apply_xf moves an actor outside any transaction and records in the shared state's `touched` map
 * the transform the drag began from, the time of its latest update and its order. _drag_settle
 * takes the entries that are due, rewinds each actor to its start, records it with modify() and
 * moves it forward again, all inside one transaction. _h_xf feeds _apply_xf from a batch and
 * _h_drag_end forces the settling.
 */
#include "editor_link/edits/xf.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/error.hpp"
#include "editor_link/edits/msg.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scene/actors.hpp"
#include "editor_link/scene/info.hpp"
#include "editor_link/scene/xf.hpp"
#include "headless/transaction.hpp"

namespace corvane_editor {

using corvane::Json;

namespace {
// Taken once when a drag begins and never reset; _drag_settle sorts by it.
unsigned long long next_drag = 0;  // orders drags by when they began
}  // namespace

bool _apply_xf(const std::string& aid, const Json& xf) {
  ActorRef a = _find_actor(aid);
  if (a.is_none()) return false;
  if (is_land_or_foliage(a)) return true;
  // Converted before the drag is recorded: a value that is no transform must not leave a drag
  // behind whose undo step would move nothing.
  const unreal::Transform to = _transform_from_xf(xf);
  S& s = state();
  const double now = corvane::clock::now();
  // An ongoing drag only refreshes its time; the start transform stays from the first update, so
  // the undo returns to where the drag began.
  if (auto it = s.touched.find(aid); it != s.touched.end())
    it->second.t = now;
  else
    s.touched.emplace(aid, Touched{a->get_actor_transform(), now, next_drag++});
  a->set_actor_transform(to, false, true);
  // An actor seen for the first time gets its full record before its transform is written into it.
  if (!s.known.count(aid)) _remember(aid, a, _info(a, aid, false));
  _set_known(aid, "xf", _xf_of(a));
  return true;
}

void _h_xf(const Json& m) {
  Json unknown = Json::array();
  if (auto it = m.find("items"); it != m.end()) {
    if (!it->is_array()) throw corvane::Error("\"items\" of an \"xf\" message must be a list");
    for (const Json& item : *it) {
      if (!item.is_array() || item.size() != 2) throw corvane::Error("an \"xf\" item must be a pair [id, xf]");
      const Json& id = item[0];
      // Lists and objects refuse the whole message, after earlier items have already moved;
      // numbers, null and booleans pass here and are reported as unknown without a look-up.
      if (id.is_structured()) throw corvane::Error("an actor id must be a text, not " + std::string(id.type_name()));
      if (!id.is_string() || !_apply_xf(id.get<std::string>(), item[1])) unknown.push_back(id);
    }
  }
  if (!unknown.empty()) _send(Json{{"t", "unknown"}, {"ids", std::move(unknown)}});
  _invalidate_viewports();
}

void _h_drag_end(const Json&) { _drag_settle(true); }

void _drag_settle(bool force) {
  S& s = state();
  if (s.touched.empty()) return;
  const double now = corvane::clock::now();
  std::vector<std::pair<std::string, Touched>> due;
  for (const auto& [aid, t] : s.touched)
    if (force || now - t.t > DRAG_IDLE_S) due.emplace_back(aid, t);
  std::sort(due.begin(), due.end(), [](const auto& x, const auto& y) { return x.second.order < y.second.order; });
  std::vector<std::pair<ActorRef, unreal::Transform>> settle;
  for (auto& [aid, t] : due) {
    // The entry is erased even when the actor is gone, so a deleted actor's drag is dropped.
    s.touched.erase(aid);
    if (ActorRef a = _find_actor(aid); !a.is_none()) settle.emplace_back(a, t.before);
  }
  if (settle.empty()) return;
  // One actor gives its label, three give "3 actors".
  const std::string what =
      settle.size() == 1 ? settle[0].first->get_actor_label() : std::to_string(settle.size()) + " actors";
  unreal::ScopedEditorTransaction tr("Ostrel: move " + what);
  // Back to the start, recorded there, then forward again: the one undo record spans the drag.
  for (auto& [a, before] : settle) {
    const unreal::Transform final_xf = a->get_actor_transform();
    a->set_actor_transform(before, false, true);
    a->modify();
    a->set_actor_transform(final_xf, false, true);
  }
}

}  // namespace corvane_editor
