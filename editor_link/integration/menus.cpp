/*
 * Builds the Tools sub-menu from MENU_TABLE, adds the actor context-menu entry, then forces the
 * toolbar button to build and refreshes all widgets once. Each entry runs a Python command string,
 * so clicks reach the link through its Python module. Any raised error ends the registration with
 * one warning.
 */
#include "editor_link/integration/menus.hpp"

#include <exception>
#include <string>

#include "editor_link/integration/toolbar.hpp"
#include "editor_link/log.hpp"
#include "headless/tool_menus.hpp"

namespace corvane_editor {

namespace {

constexpr const char* SUB_MENU_TIP =
    "Two-way live link with Blender's 'Corvane' panel: meshes, lights, cameras, Blueprints, text, landscapes, "
    "foliage, grass, materials and rigs. The link server starts with the editor; connect from Blender.";

unreal::ToolMenuEntry make_entry(const MenuEntrySpec& spec) {
  unreal::ToolMenuEntry e(spec.name, unreal::MultiBlockType::MENU_ENTRY);
  e.set_label(spec.label);
  e.set_tool_tip(spec.tool_tip);
  e.set_string_command(unreal::ToolMenuStringCommandType::PYTHON, "", spec.command);
  return e;
}

}  // namespace

void register_menu() {
  try {
    auto& menus = unreal::ToolMenus::get();
    unreal::ToolMenu* tools = menus.find_menu(TOOLS_MENU);
    if (!tools) return;
    unreal::ToolMenu* sub = menus.register_menu(SUB_MENU, "", unreal::MultiBoxType::MENU, false);
    tools->add_sub_menu("Halbryn", "Halbryn", "Halbryn", "Corvane", SUB_MENU_TIP);
    try {
      // Removes a "Link" section from the sub-menu; any failure here is ignored.
      menus.remove_section(SUB_MENU, "Link");
    } catch (const std::exception&) {
    }
    for (const auto& section : MENU_TABLE) {
      try {
        // A failing add_section is ignored, and that section's entries are still added.
        sub->add_section(section.name, section.label);
      } catch (const std::exception&) {
      }
      for (const auto& entry : section.entries)
        if (entry.name) sub->add_menu_entry(section.name, make_entry(entry));
    }
    if (unreal::ToolMenu* actor_menu = menus.find_menu(ACTOR_MENU))
      actor_menu->add_menu_entry("Halbryn", make_entry(ACTOR_ENTRY));
    // Forced so the button is built even when its label is already stored. A forced update skips
    // its own refresh, which the next line covers.
    _toolbar_update(true);
    menus.refresh_all_widgets();
  } catch (const std::exception& ex) {
    _warn(std::string("menu: ") + ex.what());
  }
}

}  // namespace corvane_editor
