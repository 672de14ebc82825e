/*
 * One S per process, kept in a function-local static built on first call; reset_state assigns a
 * fresh S over it.
 */
#include "editor_link/link/state.hpp"

#include "editor_link/link/conn.hpp"
#include "editor_link/link/socket.hpp"

namespace corvane_editor {
namespace {
S& storage() {
  static S s;
  return s;
}
}  // namespace

S& state() { return storage(); }
void reset_state() { storage() = S{}; }

}  // namespace corvane_editor
