#pragma once
// The snapshot: the whole linked part of the level in one message, and the link's per-level
// bookkeeping started afresh.
#include <optional>
#include <string>

#include "common/json.hpp"
#include "editor_link/scene/actors.hpp"

namespace corvane_editor {

void _snapshot();
// While the scope has a radius, its centre follows the viewport camera.
void _scope_center();
// The ids of `have` whose actors are gone from the level of `world` (default: the bound level, else
// the editor's): not listed, of that level's package, not found, and not merely unloaded.
corvane::Json _gone_ids(const corvane::Json& have, const ActorList& actors,
                        const std::optional<std::string>& world = std::nullopt);
// What matching `have` lists has cost so far, for tests that bound it per id: hash-set lookups,
// and searches of the editor for an actor by its path.
struct HaveWork {
  std::size_t lookups = 0;
  std::size_t searches = 0;
};
HaveWork& have_work();
// Handler of "resync": {"have": [ids]} optional. Answered by the snapshot.
void _h_resync(const corvane::Json& m);

}  // namespace corvane_editor
