/*
 * Keeps one process-wide hook table, built from the built-in wiring on first use and restorable by
 * reset; each thin caller calls its hook when set, else gives the neutral answer.
 */
#include "editor_link/link/neighbours.hpp"

namespace corvane_editor {

Neighbours& neighbours() {
  // A function-local static, so its first initialisation is thread-safe under C++11.
  static Neighbours n = wired_neighbours();
  return n;
}
void reset_neighbours() { neighbours() = wired_neighbours(); }

bool _in_pie_n() { return neighbours().in_pie ? neighbours().in_pie() : false; }
std::string _world_name_n() { return neighbours().world_name ? neighbours().world_name() : std::string(); }
std::string _project_name_n() {
  return neighbours().project_name ? neighbours().project_name() : std::string("Project");
}
void _toolbar_update_n(bool force) {
  if (neighbours().toolbar_update) neighbours().toolbar_update(force);
}

}  // namespace corvane_editor
