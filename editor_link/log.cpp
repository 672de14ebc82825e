/*
 * Writes info and warning lines to the editor log, each prefixed with LOG_PREFIX.
 */
#include "editor_link/log.hpp"

#include "headless/editor.hpp"

namespace corvane_editor {

void _log(const std::string& msg) { unreal::log(LOG_PREFIX + msg); }
void _warn(const std::string& msg) { unreal::log_warning(LOG_PREFIX + msg); }

}  // namespace corvane_editor
