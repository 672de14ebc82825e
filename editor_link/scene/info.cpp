#include "editor_link/scene/info.hpp"

#include <cassert>
#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

#include "editor_link/assets/physics.hpp"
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
  n.phys_of = [](const unreal::Ref<unreal::StaticMeshComponent>& c) { return _phys_of(c); };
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
// {"ext", "cs", "n"} of the landscape's layout, or {} when it has none.
Json terrain_of(const ActorRef& actor) {
  const auto& layout_of = info_neighbours().land_layout;
  const std::optional<Json> lay = layout_of ? layout_of(actor) : std::nullopt;
  Json ter = Json::object();
  if (lay) {
    ter["ext"] = lay->at("ext");
    ter["cs"] = lay->at("cs");
    ter["n"] = lay->at("bases").size();
  }
  return ter;
}

using CompRef = unreal::Ref<unreal::StaticMeshComponent>;

// A record's members in their order. Records are built by the hundred thousand for a snapshot and
// kept for as long as the link lives: each object gets exactly its own room, filled in place, with
// no lookup of keys that cannot be there yet.
class Members final : public InfoSink {
 public:
  void member(const char* key, Json&& value) override {
    assert(n_ < std::size(m_));
    m_[n_++] = {key, std::move(value)};
  }
  Json take() {
    Json r(Json::value_t::object);
    auto& o = r.get_ref<Json::object_t&>();
    o.reserve(n_);
    for (std::size_t i = 0; i < n_; ++i) o.emplace_back(m_[i].first, std::move(m_[i].second));
    return r;
  }

 private:
  std::pair<const char*, Json> m_[12];
  std::size_t n_ = 0;
};

void add_mesh(InfoSink& r, const ActorRef& actor, bool full) {
  // The component is read once for the asset, the overrides and the physics. A component that
  // cannot be read gives no asset; physics then reads it again, so the error reaches the caller.
  CompRef c;
  bool have_c = false;
  try {
    c = actor->get_editor_property<CompRef>("static_mesh_component");
    have_c = true;
  } catch (const corvane::Error&) {
  }
  unreal::Ref<unreal::StaticMesh> m;
  if (have_c && !c.expired()) {
    try {
      m = c->get_editor_property<unreal::Ref<unreal::StaticMesh>>("static_mesh");
    } catch (const corvane::Error&) {
      m = {};
    }
  }
  r.text_member("asset", m.get() ? m->get_path_name() : std::string());
  if (m.get())
    if (Json o = _overrides(c, m); !o.empty()) r.member("mats", std::move(o));
  const auto& phys_of = info_neighbours().phys_of;
  if (full && actor->is_a<unreal::StaticMeshActor>() && phys_of) {
    if (!have_c) c = actor->get_editor_property<CompRef>("static_mesh_component");
    if (Json p = phys_of(c); !p.empty()) r.member("phys", std::move(p));
  }
}
}  // namespace

Json _info(const ActorRef& actor, const std::string& aid, bool full, bool props) {
  Members r;
  _info_to(r, actor, aid, full, props);
  return r.take();
}

void _info_to(InfoSink& r, const ActorRef& actor, const std::string& aid_in, bool full, bool props) {
  std::string own;
  if (aid_in.empty()) own = actor->get_path_name();
  const std::string& aid = aid_in.empty() ? own : aid_in;
  const ActorKind k = _kind(aid, actor);
  r.text_member("id", aid);
  if (k)
    r.text_member("kind", *k);
  else
    r.member("kind", Json(nullptr));
  r.text_member("label", actor->get_actor_label());
  r.text_member("folder", _folder_of(actor));
  r.member("xf", _xf_of(actor));
  if (auto t = _tags_of(actor); !t.empty()) {
    Json tags(Json::value_t::array);
    auto& a = tags.get_ref<Json::array_t&>();
    a.reserve(t.size());
    for (auto& tag : t) a.emplace_back(std::move(tag));
    r.member("tags", std::move(tags));
  }
  if (!k) return;
  const std::string& kind = *k;
  if (kind == "mesh") {
    add_mesh(r, actor, full);
  } else if (kind == "skel") {
    const auto s = _skel_of(actor);
    r.text_member("asset", s.get() ? s->get_path_name() : std::string());
  } else if (kind == "light") {
    if (props) r.member("light", _light_props(actor));
  } else if (kind == "camera") {
    if (props) r.member("cam", _camera_props(actor));
  } else if (kind == "text") {
    if (props) r.member("text", _text_props(actor));
  } else if (kind == "group") {
    r.member("sig", _group_sig(actor));
    r.text_member("cls", actor->get_class().get_name());
    if (full) r.member("comps", _group_comps(actor));
  } else if (kind == "terrain") {
    if (full) r.member("ter", terrain_of(actor));
  }
}

}  // namespace corvane_editor
