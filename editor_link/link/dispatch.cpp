#include "editor_link/link/dispatch.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/guard.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/link/tables.hpp"
#include "editor_link/log.hpp"

namespace corvane_editor {

using corvane::Json;

namespace {
// Set by a handler whose work goes on after it returns; its owner clears the notice.
bool busy_kept = false;
// The message that _handle_taking serves, which its handler may take members out of.
Json* given_up = nullptr;
// The type of the message whose handler runs now (handlers may serve another message inside).
const std::string* serving = nullptr;
}  // namespace

std::optional<std::string> _serving() {
  if (!serving) return std::nullopt;
  return *serving;
}

void _answer_failure(const std::string& t, const std::string& text) {
  S& s = state();
  ++s.handler_errors;
  _warn(t + " failed: " + text);
  s.last_error = t + " handler: " + text;
  _send(Json{{"t", "error"}, {"msg", t + ": " + text}});
}

void _handle_taking(Json& m) {
  Json* outer = given_up;
  given_up = &m;
  try {
    _handle(m);
  } catch (...) {
    given_up = outer;
    throw;
  }
  given_up = outer;
}

Json _take_member(const Json& m, const char* k) {
  auto it = m.find(k);
  if (it == m.end()) return Json();
  if (&m != given_up) return *it;
  return std::move(given_up->find(k).value());
}

void _busy_keep() { busy_kept = true; }

void _handle(const Json& m) {
  auto t = msg_type(m);
  if (!t) return;
  Handler h = HANDLERS().get(*t);
  if (!h) return;
  S& s = state();
  if (is_adds(*t) && !s.client_ready.value_or(true)) {
    _warn("refused " + *t + " from Blender before its level copy was synced");
    if (*t != "delete") {
      auto it = m.find("tmp");
      _send(Json{{"t", "spawn_failed"},
                 {"tmp", it == m.end() ? Json() : *it},
                 {"msg", "the link was still syncing - try again"}});
    }
    return;
  }
  std::optional<std::string> b = busy_text(*t);
  bool announced = b && !b->empty();
  if (announced) {
    if (*t == "mat") {
      auto it = m.find("key");
      if (it != m.end() && corvane::truthy(*it)) *b += " " + corvane::py_str(*it);
    }
    _busy(*b);
  }
  busy_kept = false;
  const std::string* outer = std::exchange(serving, &*t);
  try {
    // Whatever the handler throws is answered here: an escaping exception would end the editor.
    if (auto f = contained([&] { h(m); })) _answer_failure(*t, f->text);
  } catch (...) {
    serving = outer;
    if (announced) _busy(std::nullopt);
    throw;
  }
  serving = outer;
  if (announced && !busy_kept) _busy(std::nullopt);
}

void _busy(const std::optional<std::string>& what) {
  S& s = state();
  auto c = s.conn;
  if (!c || c->closed) return;
  if (s.client_ver.value_or(1) < 6) return;
  if (what == s.busy_what) return;
  s.busy_what = what;
  c->send(Json{{"t", "busy"}, {"what", what ? Json(*what) : Json()}});
  c->flush();
}

}  // namespace corvane_editor
