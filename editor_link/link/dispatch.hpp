#pragma once
#include <optional>
#include <string>

#include "common/json.hpp"

namespace corvane_editor {

// Serves one message from Blender through HANDLERS; a handler's failure is answered, never raised.
void _handle(const corvane::Json& m);
// Tells Blender which long operation the editor is doing now (nothing: it is done). Flushes at once.
void _busy(const std::optional<std::string>& what);
// Called by a handler whose work goes on after it returns (on a worker): the handler's notice
// stays up until the work's owner clears it with `_busy(std::nullopt)`.
void _busy_keep();


}  // namespace corvane_editor
