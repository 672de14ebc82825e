/*
 * Runs the fast scan over the current selection. Each actor of a small selection is diffed. When
 * selection sync is on, the sorted ids of the selected known actors go out as "sel", but only when
 * they differ from the last ones sent.
 */
#include "editor_link/scan/fast.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "editor_link/link/conn.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/scan/diff.hpp"
#include "editor_link/scene/editor_access.hpp"
#include "editor_link/scene/kinds.hpp"
#include "editor_link/scene/scope.hpp"

namespace corvane_editor {

void _scan_fast() {
  S& s = state();
  const std::vector<ActorRef> sel = _eas().get_selected_level_actors();

  // A selection larger than FAST_MAX is not diffed here at all, not even its known actors.
  if (sel.size() <= static_cast<std::size_t>(FAST_MAX)) {
    for (const ActorRef& a : sel) {
      if (a->is_a<unreal::InstancedFoliageActor>()) continue;
      const std::string aid = a->get_path_name();
      if (s.known.count(aid)) {
        _diff_actor(aid, a);
        continue;
      }
      const ActorKind k = _kind(aid, a);
      // An unknown actor is diffed, and so added, only when it has a kind and is in scope.
      if (k && _in_scope(aid, a, *k)) _diff_actor(aid, a);
    }
  }

  if (!s.sel_sync || sel.size() > SEL_SYNC_MAX) return;
  std::vector<std::string> ids;
  for (const ActorRef& a : sel) {
    std::string aid = a->get_path_name();
    if (s.known.count(aid)) ids.push_back(std::move(aid));
  }
  // Sorting makes the comparison with sel_last independent of selection order.
  std::sort(ids.begin(), ids.end());
  if (s.sel_last && *s.sel_last == ids) return;
  s.sel_last = ids;
  _send(Json{{"t", "sel"}, {"ids", std::move(ids)}});
}

}  // namespace corvane_editor
