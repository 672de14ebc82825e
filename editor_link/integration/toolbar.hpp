#pragma once
// The toolbar status button: its label and tooltip follow the link's state, and a click does what
// the state calls for (start the server, print the status, or bring Blender forward).
#include <string>
#include <utility>

namespace corvane_editor {

inline constexpr const char* TOOLBAR_MENU = "LevelEditor.LevelEditorToolBar.User";
inline constexpr const char* TOOLBAR_SECTION = "Halbryn";
inline constexpr const char* TOOLBAR_ENTRY = "HalbrynStatus";
inline constexpr const char* TOOLBAR_COMMAND = "import corvane_editor as L; L.toolbar_click()";

// (label, tooltip) for the link's state now; changes nothing.
std::pair<std::string, std::string> _toolbar_state();
// Rebuilds the button when its label changed or `force`; a forced update leaves the widget refresh
// to its caller. Tool-menu failures are one warning "toolbar: %s".
void _toolbar_update(bool force = false);
// The button's command.
void toolbar_click();

}  // namespace corvane_editor
