/*
 * Detects meshes already sent to Blender that were changed in the editor, and resends their
 * records. The periodic tick lists dirty packages and compares them with the set from the previous
 * check. A sent asset is reported when its package has just become dirty, or when its shape
 * signature changed while the package stayed dirty. Each reported asset gets a new revision and
 * leaves sent_assets before its record is sent again. The reimport handler does the same for a
 * single static mesh.
 */
#include "editor_link/assets/edit_detect.hpp"

#include <array>
#include <optional>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "editor_link/assets/asset_records.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/log.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scene/names.hpp"
#include "headless/assets.hpp"
#include "headless/editor.hpp"
#include "headless/map_package.hpp"
#include "headless/packages.hpp"

namespace corvane_editor {

namespace {

using MeshSig = std::array<double, 8>;

// "/Game/A/Chair.Chair" gives the package "/Game/A/Chair".
std::string package_name(const std::string& p) { return p.substr(0, p.find('.')); }
std::string short_name(const std::string& p) {
  auto dot = p.rfind('.');
  return dot == std::string::npos ? p : p.substr(dot + 1);
}

// Bounds rounded to 2 decimals, then the vertex and triangle counts of LOD 0; nothing when the mesh
// cannot be read.
std::optional<MeshSig> mesh_sig(const std::string& path) {
  try {
    auto m = unreal::load_asset(path).cast<unreal::StaticMesh>();
    if (m.expired()) return std::nullopt;
    const unreal::Box bb = m->get_bounding_box();
    // Six rounded bound values, then the vertex and triangle counts stored as doubles to fill the
    // eight-slot array.
    return MeshSig{_r(bb.min.x, 2), _r(bb.min.y, 2), _r(bb.min.z, 2), _r(bb.max.x, 2), _r(bb.max.y, 2),
                   _r(bb.max.z, 2), static_cast<double>(m->get_num_vertices(0)),
                   static_cast<double>(m->get_num_triangles(0))};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

void _dirty_meshes_tick(double now) {
  S& s = state();
  // dirty_t advances only when a check runs; with nothing sent there is nothing to compare.
  if (now - s.dirty_t < DIRTY_CHECK_INTERVAL_S || s.sent_assets.empty()) return;
  s.dirty_t = now;
  std::set<std::string> dirty;
  try {
    for (const auto& pkg : unreal::EditorLoadingAndSavingUtils::get_dirty_content_packages())
      dirty.insert(pkg->get_name());
  } catch (const std::exception&) {
    // If the listing fails, this check is skipped and the next one runs after the interval.
    return;
  }
  std::set<std::string> fresh;
  for (const auto& d : dirty)
    if (!s.dirty_pk.count(d)) fresh.insert(d);
  // A package that stays dirty is not fresh on later checks; only a signature change reports it
  // again.
  s.dirty_pk = dirty;

  std::vector<std::string> changed;
  for (const auto& a : s.sent_assets) {
    if (!dirty.count(package_name(a)) || a.rfind(std::string(LINK_ROOT) + "/", 0) == 0 || s.ours.count(a)) continue;
    const std::optional<MeshSig> sig = mesh_sig(a);
    const auto old = s.dirty_sig.find(a);
    // A mesh seen for the first time has no old signature, so only freshness counts; an unreadable
    // mesh, whose signature is empty, is never reported by the signature test.
    if (fresh.count(package_name(a)) || (sig && old != s.dirty_sig.end() && old->second != sig)) changed.push_back(a);
    s.dirty_sig[a] = sig;
  }
  if (changed.empty()) return;
  for (const auto& a : changed) {
    new_revision(a);
    s.sent_assets.erase(a);
  }
  std::string names;
  // At most DIRTY_LOG_NAMES short names are listed; the rest are still sent.
  for (std::size_t i = 0; i < changed.size() && i < static_cast<std::size_t>(DIRTY_LOG_NAMES); ++i)
    names += (i ? ", " : "") + short_name(changed[i]);
  _log("edited in Unreal: " + names + " - sent to Blender again");
  _send_assets(changed);
}

void _on_reimport(const std::string& asset_path) {
  try {
    auto obj = unreal::editor().find_asset(asset_path);
    if (obj.cast<unreal::StaticMesh>().expired()) return;
    const std::string p = obj->get_path_name();
    S& s = state();
    new_revision(p);
    // The revision is bumped in every case, but the record is resent only while connected and only
    // for a mesh Blender already holds.
    if (s.conn && s.sent_assets.count(p)) {
      s.sent_assets.erase(p);
      _send_assets({p});
    }
  } catch (const std::exception&) {
    // The editor's reimport goes on whatever the link makes of it.
  }
}

}  // namespace corvane_editor
