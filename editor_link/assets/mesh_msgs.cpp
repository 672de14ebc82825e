#include "editor_link/assets/mesh_msgs.hpp"

#include <ctime>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/error.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/assets/asset_records.hpp"
#include "editor_link/assets/import.hpp"
#include "editor_link/edits/msg.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/guard.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/log.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scene/actors.hpp"
#include "editor_link/scene/content_path.hpp"
#include "editor_link/scene/exchange_file.hpp"
#include "editor_link/scene/kinds.hpp"
#include "headless/asset_query.hpp"
#include "headless/import_task.hpp"
#include "headless/mesh_editor.hpp"
#include "headless/packages.hpp"
#include "headless/transaction.hpp"

namespace corvane_editor {

using corvane::Json;
using unreal::EditorAssetLibrary;
using unreal::Ref;
using unreal::StaticMesh;

namespace {

std::string before_first_dot(const std::string& p) { return p.substr(0, p.find('.')); }
std::string after_last_dot(const std::string& p) {
  auto dot = p.rfind('.');
  return dot == std::string::npos ? p : p.substr(dot + 1);
}

// The local time as "%Y%m%d_%H%M%S", read from the link's wall clock.
std::string local_stamp() {
  const std::time_t t = static_cast<std::time_t>(corvane::clock::time());
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tm);
  return buf;
}

// Only meshes of the project itself are overwritten: engine and plugin content is shared by
// every project. A project mesh that was never saved is the project's all the same.
bool project_asset(const std::string& asset) {
  return _plain_content_path(asset) && asset.rfind("/Game/", 0) == 0;
}

// Blender is sent the record of `p` afresh, even when it had it.
void resend_asset(const std::string& p) {
  state().sent_assets.erase(p);
  _send_assets({p});
}

std::string text_at(const Json& m, const char* key) {
  const Json& v = need(m, key);
  if (!v.is_string()) throw corvane::Error("\"" + std::string(key) + "\" must be a text");
  return v.get<std::string>();
}

Json value_or_null(const Json& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? Json() : *it;
}

}  // namespace

Ref<StaticMesh> _overwrite_asset(const std::string& fn, const std::string& asset) {
  S& s = state();
  auto sm = unreal::load_asset(asset).cast<StaticMesh>();
  if (sm.expired()) throw corvane::Error("not a static mesh: " + asset);
  if (!project_asset(sm->get_path_name())) throw corvane::Error("not a project asset: " + asset);

  // Blender's geometry arrives as an edit mesh of the link's own, reused by later overwrites. It comes
  // before the backup: a file that makes no mesh is refused with the target and its backups as they were.
  const ExchangeFile source = ExchangeFile::open(fn, MAX_IMPORT_FILE_BYTES);
  const auto tmp = s.edit_tmp.find(asset);
  MeshImport edit = tmp != s.edit_tmp.end() && !tmp->second.empty() &&
                            EditorAssetLibrary::does_asset_exist(before_first_dot(tmp->second))
                        ? import_mesh(source, after_last_dot(tmp->second), tmp->second, "", nullptr, false)
                        : import_mesh(source, EDIT_TEMP_PREFIX + sm->get_name(), "", "", nullptr, false);

  // Backup, once per target while it still exists. It is kept with the edit mesh, all or none: a
  // backup that cannot be written leaves no edit mesh saved either, and the other way round.
  std::string backup;
  std::vector<std::string> beside;
  try {
    auto bk = s.backed_up.find(asset);
    if (bk == s.backed_up.end() || bk->second.empty() || !EditorAssetLibrary::does_asset_exist(bk->second)) {
      backup = std::string(BACKUPS_FOLDER) + "/" + sm->get_name() + "_" + local_stamp();
      const Ref<unreal::Object> copy = EditorAssetLibrary::duplicate_asset(before_first_dot(asset), backup);
      if (copy.is_none()) throw corvane::Error("could not back up " + asset + " - not overwritten");
      edit.task->drop_on_undo(*copy.get());
      beside.push_back(copy->get_path_name());
    }
    keep_mesh_import(edit, beside);
  } catch (...) {
    // Put back already when the save failed; a second call does nothing.
    if (edit.task) edit.task->undo_import();
    throw;
  }
  const Ref<StaticMesh> tm = edit.mesh;
  s.edit_tmp[asset] = tm->get_path_name();
  if (!backup.empty()) {
    s.backed_up[asset] = backup;
    _log("backed up " + asset + " -> " + backup);
  }
  _copy_materials(tm, asset);

  sm->modify();
  const int set = unreal::get_editor_subsystem<unreal::StaticMeshEditorSubsystem>().set_lod_from_static_mesh(
      sm, 0, tm, 0, true);
  if (set < 0) throw corvane::Error("could not replace LOD 0 of " + asset);
  // Only now has the target changed: from here on it is one of the link's overwrites, left out of
  // the edit detection while it stays unsaved.
  s.ours.insert(asset);
  const std::string p = sm->get_path_name();
  new_revision(p);
  _log("overwrote " + p + " from Blender (unsaved - save it to keep, or reload it to drop the change)");
  return sm;
}

void _h_mesh_now(const Json& m) {
  const Json ids = m.contains("ids") ? m["ids"] : Json::array();
  const Json req = value_or_null(m, "req");
  const Json asset_v = value_or_null(m, "asset");
  // Only a missing, null or empty asset clears the mesh; anything but text is refused untouched.
  if (!asset_v.is_null() && !asset_v.is_string())
    throw corvane::Error("\"asset\" of a \"set_mesh\" message must be a text");
  const std::string asset = asset_v.is_string() ? asset_v.get<std::string>() : std::string();
  if (corvane::truthy(value_or_null(m, "overwrite")) && !asset.empty()) {
    auto sm = _overwrite_asset(text_at(m, "file"), asset);
    const std::string p = sm->get_path_name();
    resend_asset(p);
    _send(Json{{"t", "mesh_done"}, {"req", req}, {"asset", p}, {"ids", ids}, {"overwrite", true}});
    _invalidate_viewports();
    return;
  }

  const std::string file = text_at(m, "file");
  // Everything the request brings is read before the import: a file imported and then refused
  // would leave its mesh behind.
  if (!ids.is_array()) throw corvane::Error("\"ids\" must be a list");
  // The actors to point at the mesh, each with its mesh component: an actor that has none refuses
  // the request here.
  struct Shower {
    std::string id;
    ActorRef actor;
    Ref<unreal::StaticMeshComponent> comp;
  };
  std::vector<Shower> showers;
  for (const auto& id : ids)
    if (ActorRef a = find_by_id(id); !a.expired())
      showers.push_back({id.get<std::string>(), a,
                         a->get_editor_property<Ref<unreal::StaticMeshComponent>>("static_mesh_component")});
  const std::string undo_label = "Ostrel: mesh " + text_or(m, "name");
  const Json name_v = value_or_null(m, "name");
  const std::string name = name_v.is_string() && !name_v.get<std::string>().empty() ? name_v.get<std::string>() : "Mesh";
  const Json mat_src = value_or_null(m, "mat_src");
  std::vector<std::string> warnings;
  auto sm = _import_file(file, name, asset, mat_src.is_string() ? mat_src.get<std::string>() : std::string(),
                         value_or_null(m, "slot_mats"), value_or_null(m, "coll"), &warnings);
  const std::string p = sm->get_path_name();
  {
    unreal::ScopedEditorTransaction tr(undo_label);
    for (const auto& [id, a, c] : showers) {
      if (_mesh_of(a) == sm) continue;
      a->modify();
      c->modify();
      c->static_mesh = sm;
      _set_known(id, "asset", p);
    }
  }
  resend_asset(p);
  Json done{{"t", "mesh_done"}, {"req", req}, {"asset", p}, {"ids", ids}};
  // What the import left out (an image it could not decode), named as "mat" names its notes.
  if (!warnings.empty()) done["warnings"] = warnings;
  _send(done);
  _invalidate_viewports();
}

void _h_mesh(const Json& m) {
  if (auto err = guarded([&] { _h_mesh_now(m); })) {
    _send(Json{{"t", "mesh_done"},
               {"req", value_or_null(m, "req")},
               {"error", *err},
               {"ids", m.contains("ids") ? m["ids"] : Json::array()}});
    throw corvane::Error(*err);
  }
}

void _h_set_mesh(const Json& m) {
  const Json asset_v = value_or_null(m, "asset");
  // Only a missing, null or empty asset clears the mesh; anything but text is refused untouched.
  if (!asset_v.is_null() && !asset_v.is_string())
    throw corvane::Error("\"asset\" of a \"set_mesh\" message must be a text");
  const std::string asset = asset_v.is_string() ? asset_v.get<std::string>() : std::string();
  Ref<StaticMesh> sm;
  if (!asset.empty()) sm = unreal::load_asset(asset).cast<StaticMesh>();
  const Json& id = need(m, "id");
  ActorRef a = find_by_id(id);
  if (a.expired() || (!asset.empty() && sm.expired())) return;
  {
    unreal::ScopedEditorTransaction tr("Ostrel: set mesh");
    a->modify();
    auto c = a->get_editor_property<Ref<unreal::StaticMeshComponent>>("static_mesh_component");
    c->modify();
    c->static_mesh = sm;
  }
  _set_known(id.get<std::string>(), "asset", sm.expired() ? std::string() : sm->get_path_name());
  _invalidate_viewports();
}

}  // namespace corvane_editor
