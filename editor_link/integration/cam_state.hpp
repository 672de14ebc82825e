#pragma once
// The viewport pane the link follows and its camera as ten numbers (CameraState): location (cm,
// 3 decimals), forward and up unit vectors (6 decimals), field of view (degrees, 3 decimals).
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
// Whether two camera states agree within 0.05 cm, 2e-05 per axis component and 0.01 degrees; false
// when either is null.
bool _cam_equal(const corvane::Json& a, const corvane::Json& b);

}  // namespace corvane_editor
