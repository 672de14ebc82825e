/*
 * Applies Blender's edits to the instances of one instanced component and answers them.
 * _h_inst_edit runs _h_inst_edit_now under a guard. The worker finds the actor and component,
 * refuses landscapes, construction-script components and stale signatures, then applies the edit
 * inside one editor transaction. Foliage edits go through the helper plugin and others go straight
 * to the component. The shared `answered` flag tells the guard whether Blender already got its
 * "inst_edit_done". Without it, a failure becomes a refusal; with it, the failure is rethrown to
 * the dispatcher.
 */
#include "editor_link/scatter/inst_edit.hpp"

#include <any>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/edits/msg.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/guard.hpp"
#include "editor_link/link/tables.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scene/actors.hpp"
#include "editor_link/scene/group_sig.hpp"
#include "editor_link/scene/groups.hpp"
#include "editor_link/scene/instances.hpp"
#include "editor_link/scene/kinds.hpp"
#include "editor_link/scene/xf.hpp"
#include "headless/transaction.hpp"

namespace corvane_editor {

using corvane::Json;
using unreal::InstancedStaticMeshComponent;
using unreal::Ref;
using unreal::Transform;

namespace {

// A member that is present but null is returned as null, not as `fallback`.
Json member_or(const Json& m, const char* key, Json fallback) {
  auto it = m.find(key);
  return it == m.end() ? fallback : *it;
}

// The shared static empty list is returned for an absent or null member; a member that is not a
// list throws.
const Json& list_or_empty(const Json& m, const char* key) {
  static const Json empty = Json::array();
  auto it = m.find(key);
  if (it == m.end() || it->is_null()) return empty;
  if (!it->is_array()) throw corvane::Error(std::string("\"") + key + "\" must be a list");
  return *it;
}

// The edit as three working lists, read in full before anything is tested or changed.
struct InstEdit {
  std::vector<long long> removals;  // ascending, no repeats
  // Parallel to move_transforms, with one entry each per "mv" pair; indices are not range-checked
  // until the edit is applied.
  std::vector<long long> move_indices;
  std::vector<Transform> move_transforms;  // world space
  std::vector<Transform> additions;        // world space
};

// The set sorts and deduplicates removals, for example [5, 2, 5] becomes [2, 5]. Any malformed
// entry throws here, before anything in the editor changes.
InstEdit read_edit(const Json& m) {
  InstEdit e;
  std::set<long long> rm;
  for (const Json& i : list_or_empty(m, "rm")) rm.insert(corvane::to_int(i));
  e.removals.assign(rm.begin(), rm.end());
  for (const Json& mv : list_or_empty(m, "mv")) {
    if (!mv.is_array() || mv.size() != 2) throw corvane::Error("an \"mv\" entry must be a pair [index, xf]");
    e.move_indices.push_back(corvane::to_int(mv[0]));
    e.move_transforms.push_back(_transform_from_xf(mv[1]));
  }
  for (const Json& xf : list_or_empty(m, "add")) e.additions.push_back(_transform_from_xf(xf));
  return e;
}

// Whether Blender's signature is the one the component has now. With the plugin both are its text;
// without it the signature is the instance count, a number.
bool same_sig(const Json& theirs, const std::string& ours) {
  // Text with a colon, or empty text, is compared as text; otherwise our signature is an instance
  // count compared as a number, for example "12" against 12.
  if (ours.empty() || ours.find(':') != std::string::npos) return theirs.is_string() && theirs.get<std::string>() == ours;
  return corvane::deep_equal(theirs, Json(std::stoll(ours)));
}

// The signature as the plugin takes it: a text, empty when the request skips the staleness test.
std::string sig_text(const Json& sig) {
  // A falsy signature gives empty text, which asks the plugin to skip its staleness test; a
  // non-text one is converted to its text form.
  if (!corvane::truthy(sig)) return {};
  return sig.is_string() ? sig.get<std::string>() : corvane::py_str(sig);
}

Ref<InstancedStaticMeshComponent> instanced_named(const ActorRef& a, const Json& name) {
  // The first instanced component whose name matches is used; an empty reference comes back for no
  // actor or a name that is not text.
  if (a.is_none() || !name.is_string()) return {};
  for (const auto& c : a->get_components_by_class(InstancedStaticMeshComponent::static_class()))
    if (c->get_name() == name.get<std::string>()) return c.cast<InstancedStaticMeshComponent>();
  return {};
}

// No value counts as empty text, meaning no refusal; any non-text answer throws.
std::string text_answer(const std::any& r, const char* function) {
  if (const auto* s = std::any_cast<std::string>(&r)) return *s;
  if (!r.has_value()) return {};
  throw unreal::EditorError(std::string(function) + " answered a value that is not text");
}

// The plain path: moves in Blender's numbering, removals in that same numbering, additions last.
void apply_ism(const ActorRef& a, const Ref<InstancedStaticMeshComponent>& c, const InstEdit& e) {
  // Both objects are marked modified so the enclosing transaction can undo the change.
  a->modify();
  c->modify();
  // Moves come first, while indices still follow Blender's numbering; out-of-range indices are
  // skipped quietly.
  for (std::size_t i = 0; i < e.move_indices.size(); ++i) {
    const long long idx = e.move_indices[i];
    if (idx >= 0 && idx < c->get_instance_count())
      c->update_instance_transform(static_cast<int>(idx), e.move_transforms[i], true, true, true);
  }
  // Moves do not change the count, so removal indices still match Blender's numbering;
  // out-of-range ones are dropped and the rest stay ascending.
  if (!e.removals.empty()) {
    std::vector<int> valid;
    const int n = c->get_instance_count();
    for (long long idx : e.removals)
      if (idx >= 0 && idx < n) valid.push_back(static_cast<int>(idx));
    c->remove_instances(valid);
  }
  // Additions go last so they shift none of the indices used above.
  if (!e.additions.empty()) c->add_instances(e.additions, false, true);
}

}  // namespace

// Only non-empty text asset paths are announced, and "assets" goes out before "group".
void _send_group(const ActorRef& a, const Json& aid) {
  Json comps = _group_comps(a);
  std::vector<std::string> paths;
  for (const Json& e : comps)
    if (auto it = e.find("asset"); it != e.end() && it->is_string() && !it->get<std::string>().empty())
      paths.push_back(it->get<std::string>());
  _send_assets(paths);
  _send(Json{{"t", "group"}, {"id", aid}, {"comps", std::move(comps)}});
}

void _inst_reply(const ActorRef& a, const Json& aid, const Json& reply) {
  _send(reply);
  _send_group(a, aid);
  if (!aid.is_string()) return;
  // The new signature is stored only for actors the scan already knows.
  if (state().known.count(aid.get<std::string>())) _set_known(aid.get<std::string>(), "sig", _group_sig(a));
}

void _h_inst_edit_now(const Json& m, bool& answered) {
  const Json aid = member_or(m, "id", nullptr);
  const Json name = member_or(m, "comp", "");
  const ActorRef a = find_by_id(aid);
  // The reply starts as a refusal with an empty message; only a full success sets "ok".
  Json reply{{"t", "inst_edit_done"}, {"id", aid}, {"comp", name}, {"ok", false}, {"msg", ""}};
  // Every refusal through here also resends the actor's current group record, so Blender replaces
  // the edit it showed.
  auto refuse = [&](const std::string& msg) {
    reply["msg"] = msg;
    answered = true;
    _inst_reply(a, aid, reply);
  };

  // Landscape grass is refused without a group record; the "need_grass" handler, when registered,
  // makes the grass be sent again.
  if (!a.is_none() && a->is_a<unreal::LandscapeProxy>()) {
    reply["msg"] = INST_GRASS_READ_ONLY;
    answered = true;
    _send(reply);
    // The grass sync sends that landscape's grass again, so Blender drops the edit it showed.
    if (Handler need_grass = HANDLERS().get("need_grass")) need_grass(Json{{"id", aid}});
    return;
  }
  const Ref<InstancedStaticMeshComponent> c = instanced_named(a, name);
  if (!c.get()) {
    // With the actor gone there is no group to send, so only the refusal goes out.
    if (a.is_none()) {
      reply["msg"] = INST_GONE;
      answered = true;
      _send(reply);
    } else {
      refuse(INST_GONE);
    }
    return;
  }
  // Parsing happens before `answered` is set, so a malformed message becomes the guard's "Unreal:
  // ..." refusal.
  const InstEdit e = read_edit(m);
  const std::string kind = _inst_edit_kind(a, c);
  if (kind.empty()) return refuse(INST_READ_ONLY);
  const Json sig = member_or(m, "sig", nullptr);
  // The staleness test runs only when Blender gave a truthy signature.
  if (corvane::truthy(sig) && !same_sig(sig, _inst_sig(c))) return refuse(INST_STALE);

  {
    unreal::ScopedEditorTransaction tr("Ostrel: instances " + a->get_actor_label());
    if (kind == "foliage") {
      const auto type = _foliage_type_of(a, c);
      const auto lib = _kvxf();
      // Refusals inside this block send their answer while the transaction object is still in
      // scope.
      if (!lib) return refuse(INST_NEED_PLUGIN);
      const std::string reason = text_answer(
          lib->call("edit_foliage_instances",
                    {std::any(Ref<unreal::Object>(a)), std::any(Ref<unreal::Object>(type)), std::any(sig_text(sig)),
                     std::any(e.removals), std::any(e.move_indices), std::any(e.move_transforms),
                     std::any(e.additions)}),
          "edit_foliage_instances");
      if (!reason.empty()) return refuse(reason);
    } else {
      apply_ism(a, c, e);
    }
  }
  // Viewports are redrawn only after an applied edit.
  _invalidate_viewports();
  reply["ok"] = true;
  answered = true;
  _inst_reply(a, aid, reply);
}

void _h_inst_edit(const Json& m) {
  bool answered = false;
  if (const auto err = guarded([&] { _h_inst_edit_now(m, answered); })) {
    // Blender has its answer already: the failure is the dispatcher's to log and report.
    if (answered) throw corvane::Error(*err);
    const Json aid = member_or(m, "id", nullptr);
    _send(Json{{"t", "inst_edit_done"},
               {"id", aid},
               {"comp", member_or(m, "comp", "")},
               {"ok", false},
               {"msg", "Unreal: " + *err}});
    // This fallback sends the group record without the "assets" message that _send_group would
    // send first.
    if (const ActorRef a = find_by_id(aid); !a.is_none()) _send(Json{{"t", "group"}, {"id", aid}, {"comps", _group_comps(a)}});
  }
}

void _h_need_group(const Json& m) {
  const Json aid = member_or(m, "id", "");
  const ActorRef a = find_by_id(aid);
  // Anything but a live group actor with a text id gets no answer.
  if (a.is_none() || !aid.is_string() || _kind(aid.get<std::string>(), a) != "group") return;
  _send_group(a, aid);
}

}  // namespace corvane_editor
