/*
 * Applies Blender's edits of an actor's tags and of its light, camera and text settings to the
 * level. Each handler looks the actor up by its link id and returns quietly when no actor has it.
 * The change goes into one editor transaction, and what the actor holds afterwards is written into
 * its known record. _h_props also answers with the settings read back from the actor.
 */
#include "editor_link/edits/tags_props.hpp"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/edits/msg.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scene/actors.hpp"
#include "editor_link/scene/camera.hpp"
#include "editor_link/scene/info.hpp"
#include "editor_link/scene/lights.hpp"
#include "editor_link/scene/tags.hpp"
#include "editor_link/scene/text.hpp"
#include "headless/transaction.hpp"

namespace corvane_editor {

using corvane::Json;

void _h_tags(const Json& m) {
  const Json& id = need(m, "id");
  ActorRef a = find_by_id(id);
  if (a.is_none()) return;
  std::vector<std::string> tags;
  // An absent or null "tags" gives an empty list, which clears every tag the actor has.
  if (auto it = m.find("tags"); it != m.end() && !it->is_null()) {
    if (!it->is_array()) throw corvane::Error("\"tags\" must be a list");
    for (const Json& t : *it) {
      // Falsy entries such as empty text or null are skipped before the type check, so ["a", "",
      // null] becomes ["a"].
      if (!corvane::truthy(t)) continue;
      if (!t.is_string()) throw corvane::Error("a tag must be a text");
      tags.push_back(t.get<std::string>());
    }
  }
  // The comparison is ordered, so the same tags in another order still make an undo step.
  if (tags == _tags_of(a)) return;
  {
    unreal::ScopedEditorTransaction tr("Ostrel: tags " + a->get_actor_label());
    a->modify();
    _set_tags(a, Json(tags));
  }
  // Only text ids get their known record updated.
  if (id.is_string()) _set_known(id.get<std::string>(), "tags", tags);
}

void _h_props(const Json& m) {
  const Json& id = need(m, "id");
  ActorRef a = find_by_id(id);
  if (a.is_none()) return;
  {
    unreal::ScopedEditorTransaction tr("Ostrel: " + a->get_actor_label() + " settings");
    // A field for a kind the actor is not, such as "light" on a camera, is ignored without an
    // error.
    if (auto it = m.find("light"); it != m.end() && a->is_a<unreal::Light>()) _apply_light(a, *it);
    if (auto it = m.find("cam"); it != m.end() && a->is_a<unreal::CameraActor>()) _apply_camera(a, *it);
    if (auto it = m.find("text"); it != m.end() && !it->is_null() && a->is_a<unreal::TextRenderActor>())
      _apply_text(a, *it);
  }
  const Json fresh = _info(a, id.get<std::string>(), false);
  Json answer{{"t", "props"}, {"id", id}};
  // A key the actor lacks is sent as null, so the answer always carries all three.
  for (const char* key : {"light", "cam", "text"}) {
    auto it = fresh.find(key);
    answer[key] = it != fresh.end() ? *it : Json();
  }
  if (id.is_string())
    for (const char* key : {"light", "cam", "text"})
      if (auto it = fresh.find(key); it != fresh.end()) _set_known(id.get<std::string>(), key, *it);
  answer["echo"] = true;
  _send(answer);
  _invalidate_viewports();
}

}  // namespace corvane_editor
