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

// Holds one message while the link pauses: its obsolete held twins leave the queue and it joins the
// end. Merged parameters are found by name in the held map they merge into, so a merge costs what
// the merging message brings; the held byte count follows every change.
void _hold(corvane::Json m);
// Holds a message at a full queue where it makes the queue no longer: it takes the place of its
// held twins (merged as `_hold` merges), or it is an "xf", folded into the held transforms (which
// stand beside the count as one entry at the end), and the held bytes stay within the cap's slack.
// False, and `m` untouched, when it would make the queue longer.
bool _hold_in_place(corvane::Json& m);
// Takes the oldest held message out of the queue, and what it holds out of the held byte count.
// The queue must not be empty.
corvane::Json _unhold_front();
// Lets go of every held message (freed over the next frames); nothing is held after it.
void _drop_held();

// How many parameters merging has looked at or indexed in this process: the work of merging held
// and coalesced parameter maps, counted for tests.
long long param_visits();

}  // namespace corvane_editor
