/*
 * The link's two log calls and the prefix they share.
 */
#pragma once
#include <string>

namespace corvane_editor {

inline constexpr const char* LOG_PREFIX = "[Tremsel] ";

void _log(const std::string& msg);
void _warn(const std::string& msg);

}  // namespace corvane_editor
