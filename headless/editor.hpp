#pragma once
// The headless editor: our stand-in for the editor process the link runs in. One Editor owns
// everything the real editor would; the link reaches it through unreal::editor(), the way the
// original reaches the editor through its scripting module.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "headless/delegates.hpp"
#include "headless/engine_loop.hpp"
#include "headless/faults.hpp"
#include "headless/levels.hpp"
#include "headless/object.hpp"
#include "headless/output_log.hpp"
#include "headless/platform.hpp"
#include "headless/project.hpp"
#include "headless/reflection.hpp"
#include "headless/settings.hpp"
#include "headless/shader_check.hpp"
#include "headless/tool_menus.hpp"
#include "headless/transaction.hpp"
#include "headless/viewport.hpp"

namespace unreal {

class Actor;
class World;

class Editor {
 public:
  Editor();
  ~Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  OutputLog output_log;
  EngineLoop loop;
  Project project;
  TransactionHistory transactions;
  Faults faults;
  Reflection reflection;  // classes of the loaded plugins, by name

  // --- what the link core asks of the editor ---------------------------------------------------
  EditorPerformanceSettings performance_settings;
  LandscapeSettings landscape_settings;
  EditorEvents events;
  Platform platform;
  // Console variables by name (SystemLibrary.get_console_variable_int_value reads them).
  std::map<std::string, std::int64_t> console_variables{{"r.Substrate", 0}};
  ToolMenus tool_menus;  // empty until a test or the host registers the level editor's menus
  Levels levels;         // the project's world packages and unsaved maps
  ShaderCheckCache shader_checks;  // results of the material compiler's HLSL checks

  // --- levels ---------------------------------------------------------------------------------
  // The level being edited; nullptr while a level is loading.
  World* editor_world() const { return loading_ ? nullptr : world_.get(); }
  // Replaces the level by a new empty one for `package` (e.g. "/Game/Maps/Demo") at once.
  World& open_level(const std::string& package);
  // A level switch spread over frames: between the two calls there is no editor world.
  void begin_level_load(const std::string& package);
  World& finish_level_load();
  bool is_loading_level() const { return loading_; }

  // --- play in editor -------------------------------------------------------------------------
  void start_pie();
  void end_pie();
  bool is_in_pie() const { return pie_world_ != nullptr; }
  std::vector<World*> pie_worlds() const;

  // --- assets ---------------------------------------------------------------------------------
  // Creates (or returns the existing) asset "/Game/Path/Name" as object "/Game/Path/Name.Name".
  Ref<Object> create_asset(const Class& cls, const std::string& package);
  template <class T>
  Ref<T> create_asset(const std::string& package) {
    return create_asset(T::static_class(), package).template cast<T>();
  }
  Ref<Object> find_asset(const std::string& object_path) const;
  // The object paths of every asset, in path order.
  std::vector<std::string> asset_paths() const;
  void delete_asset(const std::string& object_path);
  // An asset delete_asset took out, back at its path as the same object: handles to it live again.
  void put_back_asset(const std::shared_ptr<Object>& asset);
  // How often each package file was written, by package path ("/Game/A/Name"): the work saving
  // cost, for tests.
  std::map<std::string, int> package_writes;
  // Transient objects of the engine that are found by full path ("/Engine/Transient.UISettings").
  std::map<std::string, std::shared_ptr<Object>> transient_objects;

  // --- selection and viewports ----------------------------------------------------------------
  std::vector<Ref<Actor>> selection;
  int viewport_redraws = 0;
  Viewports viewports;

  // --- transient rendering -------------------------------------------------------------------
  std::vector<std::shared_ptr<Object>> render_targets;  // live render targets (headless/rendering.hpp)

  // --- what keeps the editor busy (tests set these; undo/redo sets its own flag) --------------
  struct Busy {
    bool saving_package = false;
    bool slow_task = false;
    bool collecting_garbage = false;
    bool modal_window = false;
  } busy;
  bool is_busy() const {
    return busy.saving_package || busy.slow_task || busy.collecting_garbage || busy.modal_window ||
           transactions.is_applying();
  }

 private:
  std::shared_ptr<World> world_;
  std::shared_ptr<World> pie_world_;
  std::string loading_package_;
  bool loading_ = false;
  std::map<std::string, std::shared_ptr<Object>> assets_;
};

// The editor the calling code runs inside. Exactly one is current at a time: the newest Editor
// that is alive (tests make one each; the host makes one for the process).
Editor& editor();
bool has_editor();

// The scripting module's log calls.
void log(const std::string& text);
void log_warning(const std::string& text);
void log_error(const std::string& text);

}  // namespace unreal
