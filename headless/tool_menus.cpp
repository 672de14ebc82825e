/*
 * Keeps the tool-menu registry: menus live in a map by name, each holding sections in the order
 * they were first added, entries within each section, and a list of sub-menus. Adding anything
 * under a name already held overwrites it rather than adding a second one. add_section,
 * add_menu_entry, register_menu and remove_entry call editor().faults.check with their own name
 * before changing anything. click finds an entry through find_menu and find_entry and passes a
 * Python entry's command text to the installed runner.
 */
#include "headless/tool_menus.hpp"

#include <algorithm>

#include "common/error.hpp"
#include "headless/editor.hpp"

namespace unreal {

void ToolMenuEntry::set_editor_property(const std::string& prop, const std::string& value) {
  if (prop != "style_name_override") throw corvane::Error("ToolMenuEntry has no property '" + prop + "'");
  style_name_override = value;
}

void ToolMenu::add_section(const std::string& section_name, const std::string& label) {
  editor().faults.check("ToolMenu.add_section");
  for (auto& s : sections)
    if (s.name == section_name) {
      s.label = label;
      return;
    }
  // A new section goes at the end; adding an existing name only relabels it, so the section keeps
  // its place and its entries.
  sections.push_back({section_name, label, {}});
}

void ToolMenu::add_menu_entry(const std::string& section_name, const ToolMenuEntry& entry) {
  editor().faults.check("ToolMenu.add_menu_entry");
  auto it = std::find_if(sections.begin(), sections.end(), [&](const auto& s) { return s.name == section_name; });
  // A missing section is created with an empty label at the end.
  if (it == sections.end()) it = sections.insert(sections.end(), ToolMenuSection{section_name, {}, {}});
  // An entry added again under a name the section holds replaces it, as the editor's menus do.
  for (auto& e : it->entries)
    if (e.name == entry.name) {
      e = entry;
      return;
    }
  it->entries.push_back(entry);
}

void ToolMenu::add_sub_menu(const std::string& owner, const std::string& section_name, const std::string& name,
                            const std::string& label, const std::string& tool_tip) {
  for (auto& s : sub_menus)
    if (s.name == name) {
      // A sub-menu is matched by name alone, so a later call under another owner or section moves
      // it there.
      s = {owner, section_name, name, label, tool_tip};
      return;
    }
  sub_menus.push_back({owner, section_name, name, label, tool_tip});
}

const ToolMenuSection* ToolMenu::find_section(const std::string& section_name) const {
  for (const auto& s : sections)
    if (s.name == section_name) return &s;
  return nullptr;
}

const ToolMenuEntry* ToolMenu::find_entry(const std::string& entry_name) const {
  // Sections are searched in order and the first match wins, so click on a name held in two
  // sections runs the earlier section's entry.
  for (const auto& s : sections)
    for (const auto& e : s.entries)
      if (e.name == entry_name) return &e;
  return nullptr;
}

ToolMenus& ToolMenus::get() { return editor().tool_menus; }

ToolMenu* ToolMenus::find_menu(const std::string& name) {
  auto it = menus.find(name);
  return it == menus.end() ? nullptr : &it->second;
}

// The parent and the warning flag are unused. Calling this again on a registered menu keeps its
// sections and entries and only resets its type; the returned pointer stays valid as other menus
// are added to the map.
ToolMenu* ToolMenus::register_menu(const std::string& name, const std::string&, MultiBoxType type, bool) {
  editor().faults.check("ToolMenus.register_menu");
  ToolMenu& m = menus[name];
  m.name = name;
  m.type = type;
  return &m;
}

void ToolMenus::remove_section(const std::string& menu_name, const std::string& section_name) {
  if (ToolMenu* m = find_menu(menu_name))
    std::erase_if(m->sections, [&](const auto& s) { return s.name == section_name; });
}

void ToolMenus::remove_entry(const std::string& menu_name, const std::string& section_name,
                             const std::string& entry_name) {
  editor().faults.check("ToolMenus.remove_entry");
  ToolMenu* m = find_menu(menu_name);
  if (!m) return;
  for (auto& s : m->sections)
    if (s.name == section_name) std::erase_if(s.entries, [&](const auto& e) { return e.name == entry_name; });
}

bool ToolMenus::click(const std::string& menu_name, const std::string& entry_name) {
  ToolMenu* m = find_menu(menu_name);
  const ToolMenuEntry* e = m ? m->find_entry(entry_name) : nullptr;
  if (!e || e->command_type != ToolMenuStringCommandType::PYTHON || !python_runner) return false;
  // The entry is copied out because running the command may rebuild the menu and leave `e`
  // dangling.
  const std::string command = e->command;  // the command may rebuild the menu it came from
  python_runner(command);
  return true;
}

void register_level_editor_menus(ToolMenus& menus) {
  menus.register_menu("LevelEditor.MainMenu.Tools");
  menus.register_menu("LevelEditor.ActorContextMenu");
  menus.register_menu("LevelEditor.LevelEditorToolBar.User", {}, MultiBoxType::TOOL_BAR);
}

}  // namespace unreal
