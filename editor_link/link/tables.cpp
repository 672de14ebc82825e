#include "editor_link/link/tables.hpp"

#include <iterator>
#include <stdexcept>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/assets/collision.hpp"
#include "editor_link/assets/export_queue.hpp"
#include "editor_link/assets/mesh_msgs.hpp"
#include "editor_link/assets/physics.hpp"
#include "editor_link/assets/rig.hpp"
#include "editor_link/edits/delete_rename.hpp"
#include "editor_link/edits/dup.hpp"
#include "editor_link/edits/select.hpp"
#include "editor_link/edits/spawn.hpp"
#include "editor_link/edits/tags_props.hpp"
#include "editor_link/edits/xf.hpp"
#include "editor_link/integration/cam_sync.hpp"
#include "editor_link/integration/levels.hpp"
#include "editor_link/landscape/brush.hpp"
#include "editor_link/landscape/terrain.hpp"
#include "editor_link/landscape/terrain_import.hpp"
#include "editor_link/link/hello.hpp"
#include "editor_link/materials/assign.hpp"
#include "editor_link/materials/mat_request.hpp"
#include "editor_link/materials/params.hpp"
#include "editor_link/materials/tex.hpp"
#include "editor_link/materials/trash.hpp"
#include "editor_link/scan/options.hpp"
#include "editor_link/scan/scope.hpp"
#include "editor_link/scan/snapshot.hpp"
#include "editor_link/scatter/grass.hpp"
#include "editor_link/scatter/inst_edit.hpp"
#include "editor_link/scatter/inst_sets.hpp"
#include "editor_link/scatter/inst_src.hpp"
#include "editor_link/scatter/spline_edit.hpp"
#include "editor_link/scene/exposure.hpp"
#include "editor_link/update/command.hpp"

namespace corvane_editor {

using corvane::Json;

namespace {
// One row per message type. A type's handler stays null until its subsystem is built; dispatch then
// ignores the type, the same as a type the link does not know.
//   type               handler              flags                       busy notice                latest key  merged
constexpr MsgSpec kMessages[] = {
    {"hello",           &_h_hello},
    {"xf",              &_h_xf},
    {"drag_end",        &_h_drag_end},
    {"spawn",           &_h_spawn,           kAdds,                      "adding an actor"},
    {"mesh",            &_h_mesh,            0,                          "importing a mesh"},
    {"set_mesh",        &_h_set_mesh,        0,                          "updating a mesh"},
    {"delete",          &_h_delete,          kAdds},
    {"rename",          &_h_rename},
    {"need_mesh",       &_h_need_mesh,       kReadOnly},
    {"select",          &_h_select},
    {"resync",          &_h_resync},
    {"need_levels",     &_h_need_levels},
    {"open_level",      &_h_open_level,      0,                          "opening a level"},
    {"cam",             &_h_cam,             kLatestOnly},
    {"cam_mode",        &_h_cam_mode},
    {"cam_get",         &_h_cam_get},
    {"dup",             &_h_dup,             kAdds,                      "duplicating actors"},
    {"props",           &_h_props},
    {"sel_mode",        &_h_sel_mode},
    {"scope",           &_h_scope},
    {"mat",             &_h_mat,             kMergeBarrier,              "building material"},
    {"tex",             &_h_tex,             kLatestOnly,                nullptr,                   "path"},
    {"assign",          &_h_assign},
    {"opts",            &_h_opts},
    {"mat_params",      &_h_mat_params,      kLatestOnly,                nullptr,                   "path",     "params"},
    {"mat_known",       &_h_mat_known},
    {"synced",          &_h_synced},
    {"mat_drop",        &_h_mat_drop},
    {"inst",            &_h_inst},
    {"inst_src",        &_h_inst_src,        0,                          "updating a scatter"},
    {"tags",            &_h_tags},
    {"rig",             &_h_rig,             0,                          "importing a rig"},
    {"need_terrain",    &_h_need_terrain,    kReadOnly},
    {"terrain_heights", &_h_terrain_heights, 0,                          "applying your sculpt"},
    {"need_mat",        &_h_need_mat,        kReadOnly},
    {"inst_edit",       &_h_inst_edit},
    {"terrain_weights", &_h_terrain_weights, 0,                          "applying your paint"},
    {"need_grass",      &_h_need_grass,      kReadOnly},
    {"spline_edit",     &_h_spline_edit},
    {"asking",          &_h_asking,          kReadOnly},
    {"need_group",      &_h_need_group,      kReadOnly},
    {"coll",            &_h_coll,            kLatestOnly,                "fitting collision",       "asset"},
    {"phys",            &_h_phys,            kLatestOnly,                nullptr,                   "id"},
    {"update",          &_h_update,          0,                          "downloading the update"},
    {"exposure",        &_h_exposure,        kLatestOnly},
    {"brush_get",       &_h_brush_get,       kReadOnly},
    {"brush_set",       &_h_brush_set,       kReadOnly},
};

const std::unordered_map<std::string_view, std::size_t>& index() {
  static const auto idx = [] {
    std::unordered_map<std::string_view, std::size_t> m;
    for (std::size_t i = 0; i < std::size(kMessages); ++i)
      if (!m.emplace(kMessages[i].type, i).second)
        throw std::logic_error(std::string("message type listed twice: ") + kMessages[i].type);
    return m;
  }();
  return idx;
}

std::optional<std::size_t> position(std::string_view t) {
  const auto& idx = index();
  auto it = idx.find(t);
  if (it == idx.end()) return std::nullopt;
  return it->second;
}

std::vector<const char*> types_with(unsigned flag) {
  std::vector<const char*> out;
  for (const auto& m : kMessages)
    if (m.flags & flag) out.push_back(m.type);
  return out;
}

template <class Pick>
std::vector<std::pair<const char*, const char*>> pairs_where(Pick pick) {
  std::vector<std::pair<const char*, const char*>> out;
  for (const auto& m : kMessages)
    if (auto v = pick(m)) out.emplace_back(m.type, *v);
  return out;
}
}  // namespace

std::span<const MsgSpec> MESSAGES() { return kMessages; }

const MsgSpec* msg_spec(std::string_view t) {
  auto i = position(t);
  return i ? &kMessages[*i] : nullptr;
}

HandlerTable::HandlerTable() {
  entries_.reserve(std::size(kMessages));
  for (const auto& m : kMessages) entries_.push_back({m.type, m.fn});
}

Handler HandlerTable::get(std::string_view t) const {
  auto i = position(t);
  return i ? entries_[*i].fn : nullptr;
}

bool HandlerTable::has_type(std::string_view t) const { return position(t).has_value(); }

Handler HandlerTable::set(std::string_view t, Handler fn) {
  auto i = position(t);
  if (!i) throw std::logic_error("no message type " + std::string(t));
  return std::exchange(entries_[*i].fn, fn);
}

HandlerTable& HANDLERS() {
  static HandlerTable table;
  return table;
}

const std::vector<const char*>& READ_ONLY() {
  static const auto v = types_with(kReadOnly);
  return v;
}
const std::vector<const char*>& ADDS() {
  static const auto v = types_with(kAdds);
  return v;
}
const std::vector<const char*>& MERGE_BARRIER() {
  static const auto v = types_with(kMergeBarrier);
  return v;
}
const std::vector<std::pair<const char*, const char*>>& BUSY() {
  static const auto v = pairs_where([](const MsgSpec& m) { return m.busy ? std::optional(m.busy) : std::nullopt; });
  return v;
}
const std::vector<std::pair<const char*, const char*>>& LATEST_ONLY() {
  static const auto v = pairs_where(
      [](const MsgSpec& m) { return m.flags & kLatestOnly ? std::optional(m.latest_key) : std::nullopt; });
  return v;
}
const std::vector<std::pair<const char*, const char*>>& MERGED() {
  static const auto v = pairs_where([](const MsgSpec& m) {
    return m.flags & kLatestOnly && m.merged ? std::optional(m.merged) : std::nullopt;
  });
  return v;
}

bool is_read_only(std::string_view t) {
  const MsgSpec* m = msg_spec(t);
  return m && (m->flags & kReadOnly);
}
bool is_adds(std::string_view t) {
  const MsgSpec* m = msg_spec(t);
  return m && (m->flags & kAdds);
}
bool is_merge_barrier(std::string_view t) {
  const MsgSpec* m = msg_spec(t);
  return m && (m->flags & kMergeBarrier);
}
bool is_latest_only(std::string_view t) {
  const MsgSpec* m = msg_spec(t);
  return m && (m->flags & kLatestOnly);
}

std::optional<std::string> busy_text(std::string_view t) {
  const MsgSpec* m = msg_spec(t);
  if (!m || !m->busy) return std::nullopt;
  return std::string(m->busy);
}

const char* merged_member(std::string_view t) {
  const MsgSpec* m = msg_spec(t);
  return m && (m->flags & kLatestOnly) ? m->merged : nullptr;
}

std::optional<std::string> msg_type(const Json& m) {
  if (!m.is_object()) return std::nullopt;
  auto it = m.find("t");
  if (it == m.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Json latest_key(std::string_view t, const Json& m) {
  const MsgSpec* spec = msg_spec(t);
  if (!spec || !(spec->flags & kLatestOnly)) throw std::logic_error("not a LATEST_ONLY type: " + std::string(t));
  const char* member = spec->latest_key;
  if (!member) return "";
  auto it = m.find(member);
  if (it == m.end()) return nullptr;
  if (it->is_structured())
    throw corvane::Error(std::string("\"") + member + "\" of a \"" + std::string(t) + "\" message must not be " +
                         (it->is_array() ? "an array" : "an object"));
  return *it;
}

bool key_equal(const Json& a, const Json& b) { return corvane::deep_equal(a, b); }

}  // namespace corvane_editor
