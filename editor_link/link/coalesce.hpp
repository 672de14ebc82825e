#pragma once
#include <vector>

#include "common/json.hpp"

namespace corvane_editor {

// Reduces one read batch to what still matters: of the LATEST_ONLY messages that share a key only the
// newest survives in its place, MERGED members are merged into it, MERGE_BARRIER types start new merge
// groups. A message that cannot be keyed (not an object, or a key member that is an array or an
// object) is warned about as a bad message and dropped. Two linear passes with hashed keys; messages
// are moved, never copied, and a batch of fewer than two comes back as it is.
std::vector<corvane::Json> _coalesce(std::vector<corvane::Json> msgs);

// Holds one message while the link pauses: its obsolete held twins leave the queue and it joins the end.
void _hold(corvane::Json m);
// Holds an "xf" in a full queue without making it longer: it and every held "xf" become one at the
// end of the queue, as the replay would fold them. False, and `m` untouched, when none is held.
bool _hold_folded_xf(corvane::Json& m);

}  // namespace corvane_editor
