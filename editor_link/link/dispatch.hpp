#pragma once
#include <optional>
#include <string>

#include "common/json.hpp"

namespace corvane_editor {

// Serves one message from Blender through HANDLERS; a handler's failure is answered, never raised.
void _handle(const corvane::Json& m);
// The same, for a message the caller gives up: its handler may take large members out of it
// (`_take_member`) instead of copying them.
void _handle_taking(corvane::Json& m);
// The member `k` of the message `m` (null when missing): moved out of it while `_handle_taking`
// serves `m`, otherwise copied.
corvane::Json _take_member(const corvane::Json& m, const char* k);
// The type of the message `_handle` is serving now, if any: work that a handler starts and later
// frames finish (a snapshot of a large level) answers its failure under that type.
std::optional<std::string> _serving();
// Answers a handler's failure as dispatch does: a warning, the count and Blender's "error" message.
void _answer_failure(const std::string& t, const std::string& text);
// Tells Blender which long operation the editor is doing now (nothing: it is done). Flushes at once.
void _busy(const std::optional<std::string>& what);
// Called by a handler whose work goes on after it returns (on a worker): the handler's notice
// stays up until the work's owner clears it with `_busy(std::nullopt)`.
void _busy_keep();


}  // namespace corvane_editor
