#pragma once
// The errors that a handler or a frame step may raise in the normal course: the link's own error
// family, the JSON library's errors on a value of an unexpected type, and operating-system errors
// (files, sockets). Anything else is a bug and is left to surface.
#include <optional>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/error.hpp"

namespace corvane_editor {

// Runs f; the text of an ordinary error it raised, or nothing when it returned.
template <class F>
std::optional<std::string> guarded(F&& f) {
  try {
    f();
    return std::nullopt;
  } catch (const corvane::Error& e) {
    return std::string(e.what());
  } catch (const nlohmann::json::exception& e) {
    return std::string(e.what());
  } catch (const std::system_error& e) {
    return std::string(e.what());
  }
}

}  // namespace corvane_editor
