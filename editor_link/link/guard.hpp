#pragma once
// Containment of errors. Inside the link, `guarded` catches the errors that a handler may raise in
// the normal course: the link's own error family, the JSON library's errors on a value of an
// unexpected type, and operating-system errors (files, sockets). At the frame's edges (dispatch,
// the frame callback, the editor's event callbacks) `contained` catches everything else too: an
// exception that escapes there would end the editor, whatever its type.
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

// The text of the exception being handled; call only inside a catch block. Ordinary errors give
// their own text; any other exception is named by its type, so the log tells a bug from bad input.
std::string current_error_text();

// A failure caught at a frame edge.
struct Fault {
  std::string text;
  bool ordinary = true;  // one of the families `guarded` catches
};

// Runs f and catches whatever it throws; the failure, or nothing when it returned.
template <class F>
std::optional<Fault> contained(F&& f) noexcept {
  try {
    f();
    return std::nullopt;
  } catch (const corvane::Error& e) {
    return Fault{e.what(), true};
  } catch (const nlohmann::json::exception& e) {
    return Fault{e.what(), true};
  } catch (const std::system_error& e) {
    return Fault{e.what(), true};
  } catch (...) {
    try {
      return Fault{current_error_text(), false};
    } catch (...) {
      return Fault{std::string(), false};  // no memory left even for the text
    }
  }
}

}  // namespace corvane_editor
