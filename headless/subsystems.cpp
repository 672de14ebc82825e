/*
 * Serves the editor subsystems and libraries from the single editor() instance. Most calls first
 * check editor().faults under their own "Class.method" name, which throws EditorError when a test
 * switched that call to fail. get_editor_subsystem checks the subsystem's name in the same way.
 * Spawning goes through level(), which turns a missing editor world into an error. The selection
 * lives in editor().selection. find_object searches assets first, then transient objects, then the
 * editor world, its actors and their components.
 */
#include "headless/subsystems.hpp"

#include "headless/editor.hpp"
#include "headless/world.hpp"

namespace unreal {

void Faults::check(std::string_view what) const {
  if (is_failing(what)) throw EditorError(std::string(what) + " failed");
}

namespace {
World& level() {
  World* w = editor().editor_world();
  if (!w) throw EditorError("no editor world is loaded");
  return *w;
}
}  // namespace

// The definition lives in this file, so only the subsystem types instantiated below can be
// obtained through it.
template <class T>
T get_editor_subsystem() {
  editor().faults.check(T::kName);
  return T{};
}
template EditorActorSubsystem get_editor_subsystem<EditorActorSubsystem>();
template LevelEditorSubsystem get_editor_subsystem<LevelEditorSubsystem>();
template UnrealEditorSubsystem get_editor_subsystem<UnrealEditorSubsystem>();

std::vector<Ref<Actor>> EditorActorSubsystem::get_all_level_actors() const {
  editor().faults.check("EditorActorSubsystem.get_all_level_actors");
  World* w = editor().editor_world();
  return w ? w->get_actors() : std::vector<Ref<Actor>>{};
}

std::vector<Ref<Actor>> EditorActorSubsystem::get_selected_level_actors() const {
  std::vector<Ref<Actor>> out;
  // Stale entries stay in the stored selection and are filtered out each time it is read.
  for (auto& a : editor().selection)
    if (is_valid(a)) out.push_back(a);
  return out;
}

void EditorActorSubsystem::set_selected_level_actors(const std::vector<Ref<Actor>>& actors) const {
  // The selection is replaced as a whole; invalid actors in the input are dropped rather than
  // stored.
  editor().selection.clear();
  for (auto& a : actors)
    if (is_valid(a)) editor().selection.push_back(a);
}

Ref<Actor> EditorActorSubsystem::spawn_actor_from_class(const Class& cls, const Vector& location,
                                                        const Rotator& rotation, bool) const {
  editor().faults.check("EditorActorSubsystem.spawn_actor_from_class");
  return level().spawn_actor(cls, Transform(location, rotation));
}

Ref<Actor> EditorActorSubsystem::spawn_actor_from_object(const Ref<Object>& asset, const Vector& location,
                                                         const Rotator& rotation, bool) const {
  editor().faults.check("EditorActorSubsystem.spawn_actor_from_object");
  // A skeletal mesh is tried before a static mesh; any other asset, or an empty handle, gives an
  // empty result. The actor's label is the asset's name.
  if (auto skel = asset.cast<SkeletalMesh>(); !skel.expired()) {
    auto a = level().spawn<SkeletalMeshActor>(Transform(location, rotation));
    a->skeletal_mesh_component()->skeletal_mesh_asset = skel;
    a->set_actor_label(skel->get_name());
    return a;
  }
  auto mesh = asset.cast<StaticMesh>();
  if (mesh.expired()) return {};
  auto a = level().spawn<StaticMeshActor>(Transform(location, rotation));
  a->static_mesh_component()->static_mesh = mesh;
  a->set_actor_label(mesh->get_name());
  return a;
}

Ref<Actor> EditorActorSubsystem::duplicate_actor(const Ref<Actor>& a, World* to_world, const Vector& offset) const {
  editor().faults.check("EditorActorSubsystem.duplicate_actor");
  Actor* src = a.get();
  // A source that is null, pending kill or in no world gives an empty handle; a null to_world
  // means the copy goes into the source's own world.
  if (!src || src->is_pending_kill() || !src->get_world()) return {};
  World& w = to_world ? *to_world : *src->get_world();
  return w.duplicate_actor(*src, offset);
}

bool EditorActorSubsystem::destroy_actor(const Ref<Actor>& a) const {
  editor().faults.check("EditorActorSubsystem.destroy_actor");
  Actor* p = a.get();
  // False only for a null actor or one in no world; otherwise true once its world was asked to
  // destroy it.
  if (!p || !p->get_world()) return false;
  p->get_world()->destroy_actor(*p);
  return true;
}

bool EditorActorSubsystem::destroy_actors(const std::vector<Ref<Actor>>& actors) const {
  editor().faults.check("EditorActorSubsystem.destroy_actors");
  // Runs of actors of one level go in one call, which leaves the selection once for the run.
  std::size_t destroyed = 0;
  // Example: for [a1 in W1, a2 in W1, null, a3 in W2], the null entry flushes {a1, a2} to W1 and
  // is not collected, and a3 opens a new run that is flushed after the loop. The sum is at most 3
  // against 4 entries, so the call returns false.
  World* level = nullptr;
  std::vector<Ref<Actor>> run;
  for (auto& a : actors) {
    Actor* p = a.get();
    World* w = p ? p->get_world() : nullptr;
    if (w != level && !run.empty()) {
      destroyed += level->destroy_actors(run);
      run.clear();
    }
    level = w;
    if (w) run.push_back(a);
  }
  if (!run.empty()) destroyed += level->destroy_actors(run);
  // True only when the destroyed count equals the number of entries, so any null or worldless
  // entry makes the call return false.
  return destroyed == actors.size();
}

bool LevelEditorSubsystem::is_in_play_in_editor() const {
  editor().faults.check("LevelEditorSubsystem.is_in_play_in_editor");
  return editor().is_in_pie();
}

void LevelEditorSubsystem::editor_invalidate_viewports() const {
  editor().faults.check("LevelEditorSubsystem.editor_invalidate_viewports");
  ++editor().viewport_redraws;
}

World* UnrealEditorSubsystem::get_editor_world() const {
  editor().faults.check("UnrealEditorSubsystem.get_editor_world");
  return editor().editor_world();
}

World* EditorLevelLibrary::get_editor_world() { return editor().editor_world(); }

std::vector<World*> EditorLevelLibrary::get_pie_worlds(bool) {
  editor().faults.check("EditorLevelLibrary.get_pie_worlds");
  return editor().pie_worlds();
}

void EditorLevelLibrary::editor_invalidate_viewports() {
  editor().faults.check("EditorLevelLibrary.editor_invalidate_viewports");
  ++editor().viewport_redraws;
}

std::int64_t SystemLibrary::get_console_variable_int_value(const std::string& name) {
  editor().faults.check("SystemLibrary.get_console_variable_int_value");
  auto it = editor().console_variables.find(name);
  if (it == editor().console_variables.end()) throw EditorError("no console variable " + name);
  return it->second;
}

std::string SystemLibrary::get_game_name() {
  editor().faults.check("SystemLibrary.get_game_name");
  return editor().project.name;
}

std::int64_t SystemLibrary::get_frame_count() {
  editor().faults.check("SystemLibrary.get_frame_count");
  return static_cast<std::int64_t>(editor().loop.frame_count());
}

std::string Paths::project_saved_dir() {
  editor().faults.check("Paths.project_saved_dir");
  // The trailing "/" lets callers append file names directly; project_dir below adds one too.
  return editor().project.saved_dir().generic_string() + "/";
}

std::string Paths::project_dir() { return editor().project.dir.generic_string() + "/"; }

Ref<Object> find_object(std::nullptr_t, const std::string& path) {
  Editor& ed = editor();
  ed.faults.check("find_object");
  if (path.empty()) return {};
  if (auto a = ed.find_asset(path); !a.is_none()) return a;
  if (auto t = ed.transient_objects.find(path); t != ed.transient_objects.end()) return Ref<Object>(t->second);
  World* w = ed.editor_world();
  if (!w) return {};
  const std::string wp = w->get_path_name();
  // The world's own path names the world itself; actor paths continue it with ":PersistentLevel.".
  if (path == wp) return Ref<Object>(std::static_pointer_cast<Object>(w->shared_from_this()));
  // Example: with a world at /Game/Maps/M.M, "/Game/Maps/M.M:PersistentLevel.Cube.Mesh" looks up
  // actor Cube and then its component Mesh; everything after the first dot names the component.
  const std::string prefix = wp + ":PersistentLevel.";
  if (path.rfind(prefix, 0) != 0) return {};
  const std::string rest = path.substr(prefix.size());
  const auto dot = rest.find('.');
  Ref<Actor> a = w->find_actor_by_name(rest.substr(0, dot));
  // Without a dot after the actor name the actor itself is returned; an unknown actor gives an
  // empty handle either way.
  if (a.is_none() || dot == std::string::npos) return a;
  return a->find_component<ActorComponent>(rest.substr(dot + 1));
}

const Class* find_class(const std::string& name) {
  // A class whose name a test switched to fail is reported as absent, just as a class this editor
  // does not have.
  if (editor().faults.is_failing(name)) return nullptr;
  for (const Class* c : all_classes())
    if (c->get_name() == name) return c;
  return nullptr;
}

}  // namespace unreal
