/*
 * Applies Blender's delete and rename messages to level actors, each as a single editor undo step.
 * A delete first resolves every id, skips landscapes and foliage, and drops the link's records for
 * each text id. It then destroys the remaining actors together. A rename sets the label and
 * folder, then records the values the actor reports afterwards rather than the values in the
 * message.
 */
#include "editor_link/edits/delete_rename.hpp"

#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/edits/msg.hpp"
#include "editor_link/log.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scene/actors.hpp"
#include "editor_link/scene/editor_access.hpp"
#include "editor_link/scene/kinds.hpp"
#include "headless/subsystems.hpp"
#include "headless/transaction.hpp"

namespace corvane_editor {

using corvane::Json;

void _h_delete(const Json& m) {
  S& s = state();
  std::vector<ActorRef> doomed;
  // A missing or null "ids" deletes nothing, while a non-list raises before any record is touched.
  if (auto it = m.find("ids"); it != m.end() && !it->is_null()) {
    if (!it->is_array()) throw corvane::Error("\"ids\" of a \"delete\" message must be a list");
    for (const Json& id : *it) {
      ActorRef a = find_by_id(id);
      if (!a.is_none() && is_land_or_foliage(a)) {
        _warn("Blender asked to delete " + a->get_actor_label() +
              " - ignored (landscapes and foliage actors are never deleted from Blender)");
        continue;
      }
      // Records are dropped for every text id, even one whose actor no longer exists.
      if (id.is_string()) {
        s.known.erase(id.get<std::string>());
        s.xf_out.erase(id.get<std::string>());
      }
      if (!a.is_none()) doomed.push_back(a);
    }
  }
  // With no live actor to delete, no undo step is opened and nothing is logged.
  if (doomed.empty()) return;
  {
    unreal::ScopedEditorTransaction tr("Ostrel: delete " + std::to_string(doomed.size()));
    unreal::EditorActorSubsystem eas = _eas();
    try {
      eas.destroy_actors(doomed);
    } catch (const corvane::Error&) {
      for (const ActorRef& a : doomed) eas.destroy_actor(a);
    }
  }
  _log("deleted " + std::to_string(doomed.size()) + " actor(s) from Blender");
  _invalidate_viewports();
}

void _h_rename(const Json& m) {
  const Json& id = need(m, "id");
  ActorRef a = find_by_id(id);
  if (a.is_none()) return;
  {
    unreal::ScopedEditorTransaction tr("Ostrel: rename");
    if (auto label = m.find("label"); label != m.end() && corvane::truthy(*label)) {
      if (!label->is_string()) throw corvane::Error("\"label\" must be a text");
      a->set_actor_label(label->get<std::string>());
    }
    if (auto folder = m.find("folder"); folder != m.end()) {
      if (!folder->is_null() && !folder->is_string()) throw corvane::Error("\"folder\" must be a text");
      try {
        // A falsy folder (null or empty text) clears the folder by passing the name "None".
        a->set_folder_path(corvane::truthy(*folder) ? unreal::Name(folder->get<std::string>()) : unreal::Name("None"));
      } catch (const corvane::Error&) {
        // The actor stays in its folder; the record below says so.
      }
    }
  }
  // The id is a text here, since a non-text id gives an empty handle and returns early. The
  // recorded folder is read from the actor, so a folder change that was refused is recorded as the
  // folder the actor kept.
  if (_set_known(id.get<std::string>(), "label", a->get_actor_label()))
    _set_known(id.get<std::string>(), "folder", _folder_of(a));
}

}  // namespace corvane_editor
