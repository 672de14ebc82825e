#pragma once
// The viewport pane the link follows and its camera as ten numbers: location (cm), forward and up
// unit vectors, field of view (degrees).
#include <string>

#include "common/json.hpp"
#include "headless/subsystems.hpp"

namespace corvane_editor {

unreal::LevelEditorSubsystem _les();
// The synced pane's key: the pane active when a camera is first needed, kept from then on.
std::string _cam_key();
// The camera of pane `key` (the synced pane when empty), or null when the editor gives none.
// Errors of the editor calls reach the caller.
corvane::Json _cam_state(const std::string& key = "");

}  // namespace corvane_editor
