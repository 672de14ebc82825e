#pragma once
// The link's commands in the editor's menus: the Tools sub-menu "Corvane", the actor context-menu
// entry and (through a forced update) the toolbar status button.
#include <array>

namespace corvane_editor {

struct MenuEntrySpec {
  const char* name;
  const char* label;
  const char* tool_tip;
  const char* command;
};

struct MenuSectionSpec {
  const char* name;
  const char* label;
  std::array<MenuEntrySpec, 2> entries;  // unused slots have a null name
};

inline constexpr const char* TOOLS_MENU = "LevelEditor.MainMenu.Tools";
inline constexpr const char* SUB_MENU = "LevelEditor.MainMenu.Tools.Halbryn";
inline constexpr const char* ACTOR_MENU = "LevelEditor.ActorContextMenu";

inline constexpr const char* SHOW_COMMAND = "import corvane_editor as L; L.show_in_blender()";

inline constexpr std::array<MenuSectionSpec, 3> MENU_TABLE{{
    {"Everyday", "Everyday",
     {{{"Show", "Show Selected in Blender",
        "Select and frame the selected linked actors in Blender's 3D view and bring Blender to the front",
        SHOW_COMMAND},
       {}}}},
    {"Server", "Link Server",
     {{{"Start", "Start Link Server",
        "Listen for the Blender add-on on port 9920 (9921-9925 when another editor has it); starts by itself "
        "with the editor",
        "import corvane_editor as L; L.start()"},
       {"Stop", "Stop Link Server", "Disconnect Blender and stop listening", "import corvane_editor as L; L.stop()"}}}},
    {"Output", "Status (Output Log)",
     {{{"Status", "Print Status",
        "Write the link state, linked actors, PIE pause, tick cost and unused material copies to the Output Log",
        "import corvane_editor as L; L.status()"},
       {}}}},
}};

inline constexpr MenuEntrySpec ACTOR_ENTRY{
    "HalbrynShow", "Show in Blender",
    "Select and frame these actors in Blender's 3D view and bring Blender to the front", SHOW_COMMAND};

// Adds the menus; never raises: a failure stops the registration with one warning "menu: %s".
void register_menu();

}  // namespace corvane_editor
