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
// Holds a message at a full queue where it makes the queue no longer: it takes the place of its
// held twins (merged as `_hold` merges), or it is an "xf", folded into the held transforms (which
// stand beside the count as one entry at the end), and the held bytes stay within the cap's slack.
// False, and `m` untouched, when it would make the queue longer.
bool _hold_in_place(corvane::Json& m);

}  // namespace corvane_editor
