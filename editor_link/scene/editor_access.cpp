/*
 * Makes thin calls into editor subsystems. _in_pie and _project_name fall back to a default when
 * the editor raises corvane::Error, while _eas and _world_name let such errors through.
 */
#include "editor_link/scene/editor_access.hpp"

#include "headless/world.hpp"

namespace corvane_editor {

unreal::EditorActorSubsystem _eas() { return unreal::get_editor_subsystem<unreal::EditorActorSubsystem>(); }

// Asks the level editor subsystem first, then whether any play-in-editor world exists; false when
// both raise.
bool _in_pie() {
  try {
    return unreal::get_editor_subsystem<unreal::LevelEditorSubsystem>().is_in_play_in_editor();
  } catch (const corvane::Error&) {
  }
  try {
    return !unreal::EditorLevelLibrary::get_pie_worlds(false).empty();
  } catch (const corvane::Error&) {
  }
  return false;
}

std::string _world_name() {
  unreal::World* w = unreal::get_editor_subsystem<unreal::UnrealEditorSubsystem>().get_editor_world();
  // Empty text when the editor has no world.
  return w ? w->get_path_name() : std::string();
}

std::string _project_name() {
  try {
    return unreal::SystemLibrary::get_game_name();
  } catch (const corvane::Error&) {
    return "Project";
  }
}

}  // namespace corvane_editor
