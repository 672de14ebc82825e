/*
 * Answers the link's questions about level actors: whether an actor still lives, which actors the
 * link lists, which actor a link id names, and how to redraw. A link id is the actor's path name.
 * Look-up tries the link's known table before searching by path, and a corvane::Error from the
 * editor becomes "dead", "not found" or nothing rather than being raised.
 */
#include "editor_link/scene/actors.hpp"

#include "editor_link/link/state.hpp"
#include "editor_link/scene/editor_access.hpp"
#include "editor_link/scene/kinds.hpp"
#include "editor_link/scene/scope.hpp"
#include "headless/subsystems.hpp"

namespace corvane_editor {

bool _is_alive(const ActorRef& actor) {
  if (actor.is_none()) return false;
  try {
    // An actor that is invalid or being destroyed counts as dead, and so does one whose checks
    // raise.
    if (!unreal::SystemLibrary::is_valid(actor)) return false;
    return !actor->is_actor_being_destroyed();
  } catch (const corvane::Error&) {
    return false;
  }
}

ActorList _list_actors() {
  ActorList out;
  for (const ActorRef& a : _eas().get_all_level_actors()) {
    // The link id is the actor's path name; it is kept only when the actor has a kind and lies in
    // the sync scope.
    std::string aid = a->get_path_name();
    if (_is_listed(aid, a)) out.emplace_back(std::move(aid), a);
  }
  return out;
}

bool _is_listed(const std::string& aid, const ActorRef& actor) {
  const ActorKind k = _kind(aid, actor);
  return k && _in_scope(aid, actor, *k);
}

ActorRef _find_actor(const std::string& aid) {
  const auto& known = state().known;
  // An entry in known is used only while its actor lives; otherwise the path is searched, so a
  // stale entry never hides a live actor.
  if (auto it = known.find(aid); it != known.end() && _is_alive(it->second.actor)) return it->second.actor;
  try {
    ActorRef a = unreal::find_object(nullptr, aid).cast<unreal::Actor>();
    if (!a.expired() && _is_alive(a)) return a;
  } catch (const corvane::Error&) {
  }
  return {};
}

void _invalidate_viewports() {
  // The level editor subsystem is asked first, the older library only if that raises, and a
  // failure of both is ignored.
  try {
    unreal::get_editor_subsystem<unreal::LevelEditorSubsystem>().editor_invalidate_viewports();
    return;
  } catch (const corvane::Error&) {
  }
  try {
    unreal::EditorLevelLibrary::editor_invalidate_viewports();
  } catch (const corvane::Error&) {
  }
}

}  // namespace corvane_editor
