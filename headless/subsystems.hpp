#pragma once
// The editor services as the scripting layer reaches them: editor subsystems, the level and
// system libraries, and object look-up by path. Each call that a test may switch to fail checks
// editor().faults under its own name ("LevelEditorSubsystem", "SystemLibrary.get_game_name"...).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "headless/actor.hpp"
#include "headless/object.hpp"
#include "headless/transform.hpp"

namespace unreal {

class World;

class EditorActorSubsystem {
 public:
  static constexpr const char* kName = "EditorActorSubsystem";
  std::vector<Ref<Actor>> get_all_level_actors() const;
  std::vector<Ref<Actor>> get_selected_level_actors() const;
  void set_selected_level_actors(const std::vector<Ref<Actor>>& actors) const;
  Ref<Actor> spawn_actor_from_class(const Class& cls, const Vector& location, const Rotator& rotation = {},
                                    bool transient = false) const;
  // An actor showing `asset` (a static mesh gives a static-mesh actor); nothing for other assets.
  Ref<Actor> spawn_actor_from_object(const Ref<Object>& asset, const Vector& location, const Rotator& rotation = {},
                                     bool transient = false) const;
  // A copy of `a` with all its components under a new name, added after the level's last actor.
  Ref<Actor> duplicate_actor(const Ref<Actor>& a, World* to_world = nullptr, const Vector& offset = {}) const;
  bool destroy_actor(const Ref<Actor>& a) const;
  bool destroy_actors(const std::vector<Ref<Actor>>& actors) const;
};

class LevelEditorSubsystem {
 public:
  static constexpr const char* kName = "LevelEditorSubsystem";
  bool is_in_play_in_editor() const;
  // Opens a listed level (headless/levels.cpp).
  bool load_level(const std::string& package) const;
  void editor_invalidate_viewports() const;
  // Viewport panes (headless/viewport.cpp): the active pane's key; a pane's camera location and
  // rotation, or nothing when there is no such pane or it has no camera; its field of view (the
  // empty key names the active pane).
  std::string get_active_viewport_config_key() const;
  std::optional<std::pair<Vector, Rotator>> get_level_viewport_camera_info(const std::string& key) const;
  double get_level_viewport_fov(const std::string& key) const;
  // Moves a pane's camera and sets its field of view; a key that names no pane changes nothing.
  void set_level_viewport_camera_info(const Vector& location, const Rotator& rotation, const std::string& key) const;
  void set_level_viewport_fov(double fov, const std::string& key) const;
};

class UnrealEditorSubsystem {
 public:
  static constexpr const char* kName = "UnrealEditorSubsystem";
  World* get_editor_world() const;
  // The active level viewport's camera (headless/viewport.cpp); raises when it has none.
  std::pair<Vector, Rotator> get_level_viewport_camera_info() const;
  void set_level_viewport_camera_info(const Vector& location, const Rotator& rotation) const;
};

// unreal.get_editor_subsystem(cls): raises when the test switched that subsystem off.
template <class T>
T get_editor_subsystem();

struct EditorLevelLibrary {
  // The level being edited; nullptr while a level is loading.
  static World* get_editor_world();
  static std::vector<World*> get_pie_worlds(bool include_dedicated_server);
  static void editor_invalidate_viewports();
};

struct SystemLibrary {
  static std::string get_game_name();
  static std::int64_t get_frame_count();
  // The console variable's value; EditorError for a name the editor does not have.
  static std::int64_t get_console_variable_int_value(const std::string& name);
  // The package file of an asset under "/Game/" (saved yet or not), "" for an object that lives
  // only in memory (headless/texture_export.cpp). Raises when a test switches it off.
  static std::string get_system_path(const Ref<Object>& o);
  static bool is_valid(const Ref<Object>& o) { return unreal::is_valid(o); }
};

struct Paths {
  static std::string project_saved_dir();  // with a trailing "/"
  static std::string project_dir();
  // The project's content folder with a trailing "/", as the project names it (it may be relative);
  // and a path made absolute (headless/packages.cpp).
  static std::string project_content_dir();
  static std::string convert_relative_path_to_full(const std::string& path);
};

// unreal.find_object(None, path): the object with that full path (an asset, the editor world, an
// actor of it or a component of such an actor), or an empty handle.
Ref<Object> find_object(std::nullptr_t outer, const std::string& path);

// A class by the name the scripting module knows it under; nullptr when this editor lacks it.
const Class* find_class(const std::string& name);

}  // namespace unreal
