/*
 * Handles Blender's duplicate message. A live source actor is copied by the editor, then placed
 * with Blender's transform, label, folder and tags inside one undo step, and any new assets are
 * sent before the "spawned" answer. When the source is gone, the message without "src" goes to the
 * spawn handler if it carries something to build from. Landscapes, foliage, and a missing mesh
 * source with no asset or file are answered with "spawn_failed".
 */
#include "editor_link/edits/dup.hpp"

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/edits/msg.hpp"
#include "editor_link/edits/spawn.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/guard.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scene/actors.hpp"
#include "editor_link/scene/editor_access.hpp"
#include "editor_link/scene/tags.hpp"
#include "editor_link/scene/xf.hpp"
#include "headless/subsystems.hpp"
#include "headless/transaction.hpp"

namespace corvane_editor {

using corvane::Json;

namespace {

// True only when the key is present and truthy, so null or an empty text count as absent.
bool truthy_key(const Json& m, const char* key) {
  auto it = m.find(key);
  return it != m.end() && corvane::truthy(*it);
}

Json duplicate(const Json& m, const ActorRef& src) {
  const Json& xf = need(m, "xf");
  // Parsing the transform first makes a malformed xf raise before the transaction, when no copy
  // exists yet.
  _transform_from_xf(xf);  // checked before the copy is made
  const std::string label = text_or(m, "label");
  const std::optional<std::string> folder = opt_text(m, "folder");
  const Json tags = m.contains("tags") ? m["tags"] : Json();
  Json info;
  {
    unreal::ScopedEditorTransaction tr("Ostrel: duplicate " + src->get_actor_label());
    ActorRef copy = _eas().duplicate_actor(src, nullptr, unreal::Vector(0, 0, 0));
    if (copy.is_none()) throw corvane::Error("duplicate failed");
    // Until keep(), the guard removes the copy and its records if placing or sending raises.
    HalfBuilt guard(copy);
    info = _place(copy, xf, label, folder, tags).second;
    // The copy shares the source's meshes: only those Blender was never told about are sent.
    _send_assets(_info_assets(Json::array({info})));
    guard.keep();
  }
  return info;
}

}  // namespace

void _h_dup(const Json& m) {
  auto s = m.find("src");
  ActorRef src = find_by_id(s == m.end() ? Json("") : *s);
  if (!src.is_none() && is_land_or_foliage(src)) {
    _send(spawn_failed(m, "foliage actors / landscapes aren't duplicated from Blender"));
    return;
  }
  if (src.is_none()) {
    Json copy = m;
    copy.erase("src");
    auto k = copy.find("kind");
    // A mesh (the default kind) can only be rebuilt from an asset path or a file. Other kinds
    // carry their own description and go on to _h_spawn.
    if ((k == copy.end() || *k == "mesh") && !truthy_key(copy, "asset") && !truthy_key(copy, "file")) {
      _send(spawn_failed(m, "source actor is gone"));
      return;
    }
    _h_spawn(copy);
    return;
  }
  Json info;
  // A failure is reported to Blender with the request's tmp and then raised again with the same
  // text.
  if (auto err = guarded([&] { info = duplicate(m, src); })) {
    _send(spawn_failed(m, *err));
    throw corvane::Error(*err);
  }
  auto it = m.find("tmp");
  _send(Json{{"t", "spawned"}, {"tmp", it == m.end() ? Json() : *it}, {"actor", std::move(info)}});
  _invalidate_viewports();
}

}  // namespace corvane_editor
