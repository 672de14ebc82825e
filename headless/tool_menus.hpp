#pragma once
// The editor's tool-menu system: menus by name, each with named sections holding entries, and the
// string command an entry runs when the user picks it. Python commands go to the command runner
// that the embedded interpreter installs (python/); without one a Python command fails.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace unreal {

enum class MultiBoxType { MENU, TOOL_BAR };
enum class MultiBlockType { MENU_ENTRY, TOOL_BAR_BUTTON };
enum class ToolMenuStringCommandType { COMMAND, PYTHON, CUSTOM };

struct ToolMenuEntry {
  ToolMenuEntry(std::string name_, MultiBlockType type_) : name(std::move(name_)), type(type_) {}
  void set_label(const std::string& s) { label = s; }
  void set_tool_tip(const std::string& s) { tool_tip = s; }
  void set_icon(const std::string& style_set, const std::string& style) { icon = {style_set, style}; }
  // Only "style_name_override" is known; any other name raises.
  void set_editor_property(const std::string& prop, const std::string& value);
  void set_string_command(ToolMenuStringCommandType t, const std::string& custom_type, const std::string& text) {
    command_type = t;
    custom_command_type = custom_type;
    command = text;
  }

  std::string name;
  MultiBlockType type;
  std::string label, tool_tip, style_name_override;
  std::optional<std::pair<std::string, std::string>> icon;
  ToolMenuStringCommandType command_type = ToolMenuStringCommandType::COMMAND;
  std::string custom_command_type, command;
};

struct ToolMenuSection {
  std::string name, label;
  std::vector<ToolMenuEntry> entries;
};

struct SubMenu {
  std::string owner, section, name, label, tool_tip;
};

class ToolMenu {
 public:
  std::string name;
  MultiBoxType type = MultiBoxType::MENU;
  std::vector<ToolMenuSection> sections;
  std::vector<SubMenu> sub_menus;

  void add_section(const std::string& section_name, const std::string& label = {});
  // Adds to the named section, creating it when missing. Fails under the fault "ToolMenu.add_menu_entry".
  void add_menu_entry(const std::string& section_name, const ToolMenuEntry& entry);
  void add_sub_menu(const std::string& owner, const std::string& section_name, const std::string& name,
                    const std::string& label, const std::string& tool_tip);
  const ToolMenuSection* find_section(const std::string& section_name) const;
  const ToolMenuEntry* find_entry(const std::string& entry_name) const;
};

// The registry (unreal.ToolMenus.get()). The editor registers its own menus at start-up; tests
// register or leave out the ones they need.
class ToolMenus {
 public:
  static ToolMenus& get();
  ToolMenu* find_menu(const std::string& name);
  ToolMenu* register_menu(const std::string& name, const std::string& parent = {},
                          MultiBoxType type = MultiBoxType::MENU, bool warn_if_already_registered = true);
  void remove_section(const std::string& menu_name, const std::string& section_name);
  void remove_entry(const std::string& menu_name, const std::string& section_name, const std::string& entry_name);
  void refresh_all_widgets() { ++refreshes; }

  // Picks an entry as the user would: runs its string command. False when the menu or entry is
  // missing or no runner takes its command type; errors of the command itself propagate.
  bool click(const std::string& menu_name, const std::string& entry_name);

  std::map<std::string, ToolMenu> menus;
  int refreshes = 0;
  // Runs a Python command string (set by the embedded interpreter).
  std::function<void(const std::string&)> python_runner;
};

// The level editor's own menus: the Tools menu, the actor context menu and the user toolbar.
void register_level_editor_menus(ToolMenus& menus);

}  // namespace unreal
