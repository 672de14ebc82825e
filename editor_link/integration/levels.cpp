/*
 * Answers Blender's level requests: logging the pending "asking" question, sending the sorted list
 * of project levels, and switching the open level. Opening checks, in order, an empty path, the
 * level already open, Play-in-Editor, presence in the list and unsaved maps, and only then loads.
 * Each check that stops sends one "level_opened" reply with ok false and a msg. For unsaved maps
 * it sends the unsaved count instead, so Blender can ask again with save or discard.
 */
#include "editor_link/integration/levels.hpp"

#include <algorithm>
#include <cctype>
#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "common/pyvalue.hpp"
#include "editor_link/integration/toolbar.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/neighbours.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/log.hpp"
#include "headless/asset_registry.hpp"
#include "headless/levels.hpp"
#include "headless/map_package.hpp"
#include "headless/subsystems.hpp"
#include "headless/world.hpp"

namespace corvane_editor {

using corvane::Json;

namespace {

std::string lower(std::string s) {
  // The cast through unsigned char keeps tolower away from negative char values.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

const char* describe_question(const std::string& what) {
  if (what == "sync") return "which side wins";
  if (what == "level") return "which level to work on";
  return nullptr;
}

bool listable(const std::string& pkg) {
  // Keeps packages under "/Game/" whose path holds no "/__External".
  return pkg.rfind("/Game/", 0) == 0 && pkg.find("/__External") == std::string::npos;
}

// The project's levels as {path, name} records in registry order; a failing registry ends the list
// with a warning, keeping what was gathered.
Json level_records() {
  Json out = Json::array();
  try {
    auto reg = unreal::AssetRegistryHelpers::get_asset_registry();
    for (const auto& a : reg.get_assets_by_class({"/Script/Engine", "World"}, false))
      if (listable(a.package_name.to_string()))
        out.push_back(Json{{"path", a.package_name.to_string()}, {"name", a.asset_name.to_string()}});
  } catch (const std::exception& ex) {
    _warn(std::string("level list: ") + ex.what());
  }
  return out;
}

bool flag(const Json& m, const char* key) { return m.contains(key) && corvane::truthy(m[key]); }

}  // namespace

std::string _level_pkg() {
  unreal::World* w = unreal::get_editor_subsystem<unreal::UnrealEditorSubsystem>().get_editor_world();
  if (!w) return {};
  std::string p = w->get_path_name();
  // The path name is "package.object", so the part before the first dot is the package:
  // "/Game/Maps/A.A" gives "/Game/Maps/A".
  return p.substr(0, p.find('.'));
}

void _h_asking(const Json& m) {
  S& s = state();
  const Json prev = s.asking;
  const Json what = m.contains("what") ? m["what"] : Json();
  s.asking = corvane::truthy(what) ? what : Json();
  // The log line appears only when the question changes, so a repeated message stays quiet. A
  // falsy what clears the question, and the toolbar is updated either way.
  if (corvane::truthy(s.asking) && !corvane::deep_equal(s.asking, prev)) {
    const std::string text = corvane::py_str(s.asking);
    // A question other than "sync" or "level" is shown as its own text.
    const char* d = describe_question(text);
    _log("Blender is waiting for your choice (" + std::string(d ? d : text.c_str()) +
         ") - answer it in Blender's Corvane panel");
  }
  _toolbar_update();
}

void _h_need_levels(const Json&) {
  Json list = level_records();
  // Sorts by path without regard to case. The sort is stable, so paths that differ only in case
  // keep their registry order.
  std::stable_sort(list.begin(), list.end(), [](const Json& a, const Json& b) {
    return lower(a["path"].get<std::string>()) < lower(b["path"].get<std::string>());
  });
  _send(Json{{"t", "levels"}, {"levels", std::move(list)}, {"current", _level_pkg()}});
}

void _h_open_level(const Json& m) {
  std::string path;
  if (m.contains("path") && m["path"].is_string()) path = m["path"].get<std::string>();
  Json reply{{"t", "level_opened"}, {"path", path}, {"ok", false}};
  if (path.empty()) {
    _send(reply);
    return;
  }
  if (path == _level_pkg()) {
    reply["ok"] = true;
    _send(reply);
    return;
  }
  if (_in_pie_n()) {
    reply["msg"] = "Unreal is playing (PIE) - stop it first";
    _send(reply);
    return;
  }
  // Only a level the list offers may be opened: a package from the link never reaches the loader
  // unless the project's registry holds it as a world under "/Game/".
  bool listed = false;
  // Every record is checked against the requested path; the loop does not stop at the first match.
  for (const auto& r : level_records()) listed = listed || r["path"] == path;
  if (!listed) {
    reply["msg"] = "Unreal could not open it";
    _send(reply);
    return;
  }
  std::size_t unsaved = 0;
  try {
    // A failing count counts as no unsaved maps, so the switch goes ahead without asking.
    unsaved = unreal::EditorLoadingAndSavingUtils::get_dirty_map_packages().size();
  } catch (const std::exception&) {
    unsaved = 0;
  }
  const bool save = flag(m, "save"), discard = flag(m, "discard");
  // Unsaved maps with neither flag get a reply holding the count and the open level with ok false.
  // Blender then repeats the request with save or discard, and discard loads without saving.
  if (unsaved && !save && !discard) {
    reply["unsaved"] = unsaved;
    reply["level"] = _level_pkg();
    _send(reply);
    return;
  }
  if (unsaved && save) {
    // A failed save stops before loading, so the open level keeps its changes.
    if (!unreal::EditorLoadingAndSavingUtils::save_dirty_packages(true, false)) {
      reply["msg"] = "Unreal could not save the open level - nothing was switched";
      _send(reply);
      return;
    }
    _log("saved " + std::to_string(unsaved) + " packages before opening " + path);
  }
  const bool ok = unreal::get_editor_subsystem<unreal::LevelEditorSubsystem>().load_level(path);
  reply["ok"] = ok;
  if (!ok)
    reply["msg"] = "Unreal could not open it";
  else
    _log("opened " + path + " for Blender");
  _send(reply);
}

}  // namespace corvane_editor
