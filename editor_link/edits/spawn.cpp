#include "editor_link/edits/spawn.hpp"

#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/assets/rig.hpp"
#include "editor_link/edits/imports.hpp"
#include "editor_link/edits/msg.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/guard.hpp"
#include "editor_link/log.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scene/actors.hpp"
#include "editor_link/scene/camera.hpp"
#include "editor_link/scene/editor_access.hpp"
#include "editor_link/scene/exchange_file.hpp"
#include "editor_link/scene/info.hpp"
#include "editor_link/scene/lights.hpp"
#include "editor_link/scene/tags.hpp"
#include "editor_link/scene/text.hpp"
#include "editor_link/scene/xf.hpp"
#include "headless/packages.hpp"
#include "headless/subsystems.hpp"
#include "headless/transaction.hpp"

namespace corvane_editor {

using corvane::Json;

HalfBuilt::~HalfBuilt() {
  if (kept_) return;
  try {
    if (!_is_alive(a_)) return;
    const std::string aid = a_->get_path_name();
    state().known.erase(aid);
    state().kinds.erase(aid);
    _eas().destroy_actor(a_);
  } catch (const std::exception& e) {
    try {
      _warn(std::string("could not remove a half-built actor: ") + e.what());
    } catch (...) {
    }
  }
}

Json spawn_failed(const Json& m, const std::string& msg) {
  auto it = m.find("tmp");
  return Json{{"t", "spawn_failed"}, {"tmp", it == m.end() ? Json() : *it}, {"msg", msg}};
}

std::pair<std::string, Json> _place(const ActorRef& a, const Json& xf, const std::string& label,
                                    const std::optional<std::string>& folder, const Json& tags) {
  _set_tags(a, tags);
  a->set_actor_transform(_transform_from_xf(xf), false, true);
  if (!label.empty()) a->set_actor_label(label);
  if (folder) {
    try {
      a->set_folder_path(folder->empty() ? unreal::Name("None") : unreal::Name(*folder));
    } catch (const corvane::Error&) {
      // The actor keeps the folder the editor gave it; that is no reason to fail the request.
    }
  }
  std::string aid = a->get_path_name();
  state().kinds.erase(aid);
  Json info = _info(a, aid, true, true);
  _remember(aid, a, info);
  return {std::move(aid), std::move(info)};
}

namespace {

// Where a new actor is created: the location of `xf`, checked whole first.
unreal::Vector location_of(const Json& xf) {
  const unreal::Transform t = _transform_from_xf(xf);
  return t.translation;
}

}  // namespace

Spawned _spawn(const unreal::Ref<unreal::StaticMesh>& sm, const Json& xf, const std::string& label,
               const std::optional<std::string>& folder, const Json& tags) {
  ActorRef a = _eas().spawn_actor_from_object(sm, location_of(xf), unreal::Rotator(0, 0, 0));
  if (a.is_none()) throw corvane::Error("spawn failed");
  HalfBuilt guard(a);
  auto [aid, info] = _place(a, xf, label, folder.value_or(std::string()), tags);
  guard.keep();
  return Spawned{a, std::move(aid), std::move(info)};
}

namespace {

struct Request {
  const Json& m;
  std::string label, folder;
  Json tags;
  std::string undo_label() const { return "Ostrel: add " + label; }
  const Json& xf() const { return need(m, "xf"); }
  // The first non-empty of the message's name, its label and `fallback`.
  std::string base_name(const char* fallback) const {
    std::string n = text_or(m, "name");
    if (n.empty()) n = label;
    return n.empty() ? fallback : n;
  }
  // A record the message may carry for its kind: an empty one when absent or null.
  Json record(const char* key) const {
    auto it = m.find(key);
    return it == m.end() || it->is_null() ? Json::object() : *it;
  }
  // Reads what placing the actor takes, its transform and its tags, raising as placing would: a
  // request with an import checks them first, so that a refusal leaves no imported asset behind.
  void check_placing() const {
    location_of(xf());
    _tag_texts(tags);
  }
  // The file Blender wrote, opened once under the exchange-file rule; the import reads it from there.
  ExchangeFile file(const Json& v) const {
    if (!v.is_string()) throw corvane::Error("\"file\" must be a text");
    return ExchangeFile::open(v.get<std::string>(), MAX_IMPORT_FILE_BYTES);
  }
};

// Spawns `create()`'s actor in the request's undo step, sets it up and places it.
Json add_actor(const Request& r, const std::function<ActorRef(const unreal::Vector&)>& create,
               const std::function<void(const ActorRef&)>& setup) {
  const Json& xf = r.xf();
  const unreal::Vector loc = location_of(xf);
  unreal::ScopedEditorTransaction tr(r.undo_label());
  ActorRef a = create(loc);
  if (a.is_none()) throw corvane::Error("spawn failed");
  HalfBuilt guard(a);
  if (setup) setup(a);
  Json info = _place(a, xf, r.label, r.folder, r.tags).second;
  guard.keep();
  return info;
}

std::function<ActorRef(const unreal::Vector&)> by_class(const std::string& name) {
  return [name](const unreal::Vector& loc) -> ActorRef {
    const unreal::Class* cls = unreal::find_class(name);
    if (!cls) throw corvane::Error("the editor has no actor class " + name);
    return _eas().spawn_actor_from_class(*cls, loc, unreal::Rotator(0, 0, 0));
  };
}

std::string light_class(const Json& light) {
  if (light.is_object())
    if (auto t = light.find("type"); t != light.end() && t->is_string())
      for (const auto& [type, cls] : LIGHT_CLASSES)
        if (*t == type) return cls;
  return "PointLight";
}

unreal::Ref<unreal::StaticMesh> mesh_of_request(const Request& r) {
  auto f = r.m.find("file");
  if (f != r.m.end() && corvane::truthy(*f)) {
    auto opt = [&](const char* k) { return r.m.contains(k) ? r.m[k] : Json(); };
    const ExchangeFile file = r.file(*f);
    r.check_placing();
    return import_mesh_file(file, r.base_name("Mesh"), opt("mat_src"), opt("slot_mats"), opt("coll"));
  }
  const Json& asset = need(r.m, "asset");
  unreal::Ref<unreal::StaticMesh> sm;
  if (asset.is_string()) sm = unreal::load_asset(asset.get<std::string>()).cast<unreal::StaticMesh>();
  if (sm.expired()) throw corvane::Error("not a static mesh: " + corvane::py_str(asset));
  return sm;
}

// The new actor's record; what Blender must learn first is sent on the way.
Json spawn_from(const Json& m) {
  Request r{m, text_or(m, "label"), text_or(m, "folder"), m.contains("tags") ? m["tags"] : Json()};
  auto k = m.find("kind");
  const std::string kind = k == m.end() ? "mesh" : k->is_string() ? k->get<std::string>() : "";

  if (kind == "text")
    return add_actor(r, by_class("TextRenderActor"), [&](const ActorRef& a) { _apply_text(a, r.record("text")); });
  if (kind == "light") {
    const Json light = r.record("light");
    return add_actor(r, by_class(light_class(light)), [&](const ActorRef& a) { _apply_light(a, light); });
  }
  if (kind == "camera")
    return add_actor(r, by_class("CineCameraActor"), [&](const ActorRef& a) { _apply_camera(a, r.record("cam")); });
  if (kind == "skel") {
    // The import runs before the undo step: its assets are not part of it. All the request brings
    // is read first.
    const ExchangeFile file = r.file(need(m, "file"));
    r.check_placing();
    const Json want = m.contains("anim") ? m["anim"] : Json();
    _rig_anim_name(want);
    auto [skel, anims] = import_rig_file(file, r.base_name("Rig"));
    return add_actor(
        r,
        [&, &skel = skel](const unreal::Vector& loc) {
          return _eas().spawn_actor_from_object(skel, loc, unreal::Rotator(0, 0, 0));
        },
        [&, &anims = anims](const ActorRef& a) { play_rig_anim(a, anims, want); });
  }
  if (auto e = m.find("empty"); e != m.end() && corvane::truthy(*e))
    return add_actor(r, by_class("StaticMeshActor"), nullptr);

  const unreal::Ref<unreal::StaticMesh> sm = mesh_of_request(r);
  const Json& xf = r.xf();
  unreal::ScopedEditorTransaction tr(r.undo_label());
  Spawned sp = _spawn(sm, xf, r.label, r.folder, r.tags);
  HalfBuilt guard(sp.actor);
  // Blender gets the mesh's record afresh, even when it had it before.
  const std::string path = sm->get_path_name();
  S& s = state();
  if (s.assets && s.assets->is_object()) s.assets->erase(path);
  s.sent_assets.erase(path);
  _send_assets({path});
  guard.keep();
  return sp.info;
}

}  // namespace

void _h_spawn(const Json& m) {
  Json info;
  if (auto err = guarded([&] { info = spawn_from(m); })) {
    _send(spawn_failed(m, *err));
    throw corvane::Error(*err);
  }
  auto it = m.find("tmp");
  _send(Json{{"t", "spawned"}, {"tmp", it == m.end() ? Json() : *it}, {"actor", std::move(info)}});
  _invalidate_viewports();
}

}  // namespace corvane_editor
