#pragma once
// The sync scope Blender sets (kinds, folders, exclusions, radius, grass limit) and its
// confirmation that its copy of the level is complete.
#include "common/json.hpp"

namespace corvane_editor {

// A new scope from a "scope" message or the hello's scope object; raises on values of the wrong type.
corvane::Json _parse_scope(const corvane::Json& m);
// The part of a scope whose change calls for a new snapshot: all but the centre and the grass settings.
corvane::Json _scope_core(const corvane::Json& sc);
// Handler of "scope": stores a changed scope; re-snapshots, or resends grass for a grass-only change.
void _h_scope(const corvane::Json& m);
// Handler of "synced": from now on Blender may add and delete actors.
void _h_synced(const corvane::Json& m);

}  // namespace corvane_editor
