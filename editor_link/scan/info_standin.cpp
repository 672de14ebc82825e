/*
 * Builds the JSON record of one actor that the scans digest and send to Blender. The common
 * members are its id, kind (null when _kind gives none), label, folder, transform and, if it has
 * any, tags. Each kind then adds its own: a mesh or skeletal asset path, a light, camera or text
 * record, or placeholder members for groups and terrain.
 */
#include "editor_link/scan/info_standin.hpp"

#include <nlohmann/json.hpp>

#include "editor_link/scene/camera.hpp"
#include "editor_link/scene/kinds.hpp"
#include "editor_link/scene/lights.hpp"
#include "editor_link/scene/tags.hpp"
#include "editor_link/scene/text.hpp"
#include "editor_link/scene/xf.hpp"

namespace corvane_editor {

using corvane::Json;

Json _info(const ActorRef& actor, const std::string& aid_in, bool full, bool props) {
  // An empty aid means the actor's own path name is used.
  const std::string aid = aid_in.empty() ? actor->get_path_name() : aid_in;
  ActorKind k = _kind(aid, actor);
  Json r = Json::object();
  r["id"] = aid;
  r["kind"] = k ? Json(*k) : Json(nullptr);
  r["label"] = actor->get_actor_label();
  r["folder"] = _folder_of(actor);
  r["xf"] = _xf_of(actor);
  if (auto t = _tags_of(actor); !t.empty()) r["tags"] = t;
  const std::string kind = k.value_or("");
  if (kind == "mesh") {
    auto m = _mesh_of(actor);
    // An expired mesh reference still writes the key, with an empty asset path.
    r["asset"] = m.expired() ? std::string() : m->get_path_name();
  } else if (kind == "skel") {
    auto m = _skel_of(actor);
    r["asset"] = m.expired() ? std::string() : m->get_path_name();
  } else if (kind == "light" && props) {
    r["light"] = _light_props(actor);
  } else if (kind == "camera" && props) {
    r["cam"] = _camera_props(actor);
  } else if (kind == "text" && props) {
    r["text"] = _text_props(actor);
  } else if (kind == "group") {
    // A group always gets an empty signature, plus an empty component list when full is set.
    r["sig"] = "";
    r["cls"] = actor->get_class().get_name();
    if (full) r["comps"] = Json::array();
  } else if (kind == "terrain" && full) {
    r["ter"] = Json::object();
  }
  return r;
}

}  // namespace corvane_editor
