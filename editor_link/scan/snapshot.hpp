#pragma once
// The snapshot: the whole linked part of the level in one message, and the link's per-level
// bookkeeping started afresh. A large level is built over frames, SNAPSHOT_BUDGET_S at a time, and
// sent as the one message that building it in one go would give.
#include <optional>
#include <string>

#include "common/json.hpp"
#include "editor_link/link/limits.hpp"
#include "editor_link/scene/actors.hpp"

namespace corvane_editor {

// Starts a snapshot, in place of one under way, and builds what the budget allows at once: a small
// level is sent before it returns. The link is bound to the level from here on; a snapshot that
// fails binds it back to where it was.
void _snapshot();
// Goes on with the snapshot under way for `budget_s` (the frame step, once per frame, gives it what
// the frame's messages left of SNAPSHOT_BUDGET_S; the frame that started it has had its share). One
// whose connection has closed is let go over frames (`_snapshot_let_go`), the link bound back. A
// failure is answered to Blender under the type of the message that asked for the snapshot; one
// that the frame step started itself is raised.
void _snapshot_step(double budget_s = SNAPSHOT_BUDGET_S);
// Lets go, until `deadline`, of what the snapshots in `leaving_snapshots` hold (their Blender left
// while they were built), an entry at a time; each one leaves the list once it holds nothing.
void _snapshot_let_go(double deadline);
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
