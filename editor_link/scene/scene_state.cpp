/*
 * Keeps a list of classes, found by name on first use and cached until reload_generated clears it.
 */
#include "editor_link/scene/scene_state.hpp"

#include "headless/subsystems.hpp"

namespace corvane_editor {

namespace {
std::optional<std::vector<const unreal::Class*>> g_generated;
const char* const GENERATED_NAMES[] = {"WorldPartitionHLOD"};
}  // namespace

const std::vector<const unreal::Class*>& GENERATED() {
  if (!g_generated) {
    g_generated.emplace();
    // A name with no class found is skipped, so the list can be shorter than GENERATED_NAMES.
    for (const char* n : GENERATED_NAMES)
      if (const unreal::Class* c = unreal::find_class(n)) g_generated->push_back(c);
  }
  return *g_generated;
}

// The next GENERATED() call looks the classes up again.
void reload_generated() { g_generated.reset(); }

}  // namespace corvane_editor
