#pragma once
#include <optional>
#include <string>

#include "common/json.hpp"

namespace corvane_editor {

// Serves one message from Blender through HANDLERS; a handler's failure is answered, never raised.
void _handle(const corvane::Json& m);
// Tells Blender which long operation the editor is doing now (nothing: it is done). Flushes at once.
void _busy(const std::optional<std::string>& what);


}  // namespace corvane_editor
