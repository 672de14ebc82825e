#include "editor_link/scene/info.hpp"

#include <nlohmann/json.hpp>

#include "editor_link/landscape/layout.hpp"
#include "editor_link/scene/camera.hpp"
#include "editor_link/scene/group_sig.hpp"
#include "editor_link/scene/groups.hpp"
#include "editor_link/scene/kinds.hpp"
#include "editor_link/scene/lights.hpp"
#include "editor_link/scene/overrides.hpp"
#include "editor_link/scene/tags.hpp"
#include "editor_link/scene/text.hpp"
#include "editor_link/scene/xf.hpp"

namespace corvane_editor {

using corvane::Json;

namespace {
InfoNeighbours wired_info() {
  InfoNeighbours n;
  n.land_layout = [](const ActorRef& land) -> std::optional<Json> {
    auto lay = _land_layout(land);
    if (!lay) return std::nullopt;
    return lay->to_json();
  };
  return n;
}
}  // namespace

InfoNeighbours& info_neighbours() {
  static InfoNeighbours n = wired_info();
  return n;
}
void reset_info_neighbours() { info_neighbours() = wired_info(); }

namespace {
void add_terrain(Json& r, const ActorRef& actor) {
  const auto& layout_of = info_neighbours().land_layout;
  const std::optional<Json> lay = layout_of ? layout_of(actor) : std::nullopt;
  Json ter = Json::object();
  if (lay) {
    ter["ext"] = lay->at("ext");
    ter["cs"] = lay->at("cs");
    ter["n"] = lay->at("bases").size();
  }
  r["ter"] = std::move(ter);
}
}  // namespace

Json _info(const ActorRef& actor, const std::string& aid_in, bool full, bool props) {
  const std::string aid = aid_in.empty() ? actor->get_path_name() : aid_in;
  const ActorKind k = _kind(aid, actor);
  Json r = Json::object();
  r["id"] = aid;
  r["kind"] = k ? Json(*k) : Json(nullptr);
  r["label"] = actor->get_actor_label();
  r["folder"] = _folder_of(actor);
  r["xf"] = _xf_of(actor);
  if (auto t = _tags_of(actor); !t.empty()) r["tags"] = std::move(t);
  if (!k) return r;
  const std::string& kind = *k;
  if (kind == "mesh") {
    using CompRef = unreal::Ref<unreal::StaticMeshComponent>;
    const auto m = _mesh_of(actor);
    r["asset"] = m.get() ? m->get_path_name() : std::string();
    if (m.get()) {
      const auto c = actor->get_editor_property<CompRef>("static_mesh_component");
      if (Json o = _overrides(c, m); !o.empty()) r["mats"] = std::move(o);
    }
    const auto& phys_of = info_neighbours().phys_of;
    if (full && actor->is_a<unreal::StaticMeshActor>() && phys_of) {
      if (Json p = phys_of(actor->get_editor_property<CompRef>("static_mesh_component")); !p.empty())
        r["phys"] = std::move(p);
    }
  } else if (kind == "skel") {
    const auto s = _skel_of(actor);
    r["asset"] = s.get() ? s->get_path_name() : std::string();
  } else if (kind == "light") {
    if (props) r["light"] = _light_props(actor);
  } else if (kind == "camera") {
    if (props) r["cam"] = _camera_props(actor);
  } else if (kind == "text") {
    if (props) r["text"] = _text_props(actor);
  } else if (kind == "group") {
    r["sig"] = _group_sig(actor);
    r["cls"] = actor->get_class().get_name();
    if (full) r["comps"] = _group_comps(actor);
  } else if (kind == "terrain") {
    if (full) add_terrain(r, actor);
  }
  return r;
}

}  // namespace corvane_editor
