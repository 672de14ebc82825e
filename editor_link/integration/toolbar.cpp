/*
 * Keeps the toolbar button in step with the shared link state. _toolbar_state picks the label and
 * tip by a fixed precedence. _toolbar_update rebuilds the entry only when the label differs from
 * state().tb_label, and toolbar_click acts on the same state. Since only the label decides a
 * rebuild, a tooltip change such as the actor count shows only with a label change or a forced
 * update.
 */
#include "editor_link/integration/toolbar.hpp"

#include <exception>

#include <nlohmann/json.hpp>

#include "common/pyvalue.hpp"
#include "editor_link/integration/window_focus.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/server.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/log.hpp"
#include "editor_link/scene/editor_access.hpp"
#include "headless/tool_menus.hpp"

namespace corvane_editor {

namespace {
// A connection that is present but closed counts as not connected.
bool conn_usable(const S& s) { return s.conn && !s.conn->closed; }
}  // namespace

std::pair<std::string, std::string> _toolbar_state() {
  const S& s = state();
  // The checks go in order: stopped server, no usable connection, pending question, Play pause,
  // then linked. The first that holds wins.
  if (!s.server) return {"Blender: off", "The link server is stopped - Tools > Corvane > Start Link Server"};
  if (!conn_usable(s))
    return {"Blender: not connected", "Waiting for Blender on port " + std::to_string(s.port) +
                                          " - click Connect in Blender's Corvane panel"};
  if (corvane::truthy(s.asking))
    return {"Blender: choose in Blender",
            "Blender asks which side wins (or which level to work on) - click to go there"};
  if (s.paused.value_or(false))
    return {"Blender: paused (Play)", "The link waits while Unreal plays; Blender's changes apply when Play ends"};
  return {"Blender: linked", "Linked to Blender (" + std::to_string(s.known.size()) +
                                 " actors). Click: show the selected actors in Blender"};
}

void _toolbar_update(bool force) {
  auto [label, tip] = _toolbar_state();
  S& s = state();
  if (!force && s.tb_label == label) return;
  // Stored before the rebuild: a rebuild that fails is not retried until the label changes.
  s.tb_label = label;
  try {
    auto& menus = unreal::ToolMenus::get();
    unreal::ToolMenu* bar = menus.find_menu(TOOLBAR_MENU);
    if (!bar) return;
    try {
      // A failure to remove the old entry, for example when none exists yet, is ignored so the
      // build goes on.
      menus.remove_entry(TOOLBAR_MENU, TOOLBAR_SECTION, TOOLBAR_ENTRY);
    } catch (const std::exception&) {
    }
    unreal::ToolMenuEntry e(TOOLBAR_ENTRY, unreal::MultiBlockType::TOOL_BAR_BUTTON);
    e.set_label(label);
    e.set_tool_tip(tip);
    e.set_icon("CoreStyle", "Icons.Link");
    try {
      // The style override is optional; if it fails, the button keeps the default look.
      e.set_editor_property("style_name_override", "CalloutToolbar");
    } catch (const std::exception&) {
    }
    e.set_string_command(unreal::ToolMenuStringCommandType::PYTHON, "", TOOLBAR_COMMAND);
    bar->add_menu_entry(TOOLBAR_SECTION, e);
    // Forced updates come from register_menu, which refreshes once after all menus are added.
    if (!force) menus.refresh_all_widgets();
  } catch (const std::exception& ex) {
    _warn(std::string("toolbar: ") + ex.what());
  }
}

void toolbar_click() {
  S& s = state();
  if (!s.server) {
    start();
    return;
  }
  // An unknown client version counts as 1, so it also falls below 6 and prints the status.
  if (!conn_usable(s) || s.client_ver.value_or(1) < 6) {
    status();
    return;
  }
  // With a pending question or an empty selection, the button sends "show" with no ids after
  // granting Blender's process the foreground.
  if (corvane::truthy(s.asking) || _eas().get_selected_level_actors().empty()) {
    _allow_front(s.client_pid);
    std::shared_ptr<Conn> conn = s.conn;
    conn->send(corvane::Json{{"t", "show"}, {"ids", corvane::Json::array()}});
    conn->flush();
    return;
  }
  show_in_blender();
}

}  // namespace corvane_editor
