#pragma once
// The link's small questions to the editor: the actor subsystem, play-in-editor, the editor
// world's path and the project's name. Nothing is cached; every call asks again.
#include <string>

#include "headless/subsystems.hpp"

namespace corvane_editor {

unreal::EditorActorSubsystem _eas();
bool _in_pie();
std::string _world_name();
std::string _project_name();

}  // namespace corvane_editor
