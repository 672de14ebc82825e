#include "editor_link/link/tables.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/assets/collision.hpp"
#include "editor_link/assets/export_queue.hpp"
#include "editor_link/link/hello.hpp"
#include "editor_link/scan/options.hpp"
#include "editor_link/scan/scope.hpp"
#include "editor_link/scan/snapshot.hpp"
#include "editor_link/scene/exposure.hpp"

namespace corvane_editor {

using corvane::Json;

// A type's handler stays null until its subsystem is built; dispatch then ignores the type, the same
// as a type the link does not know.
HandlerTable::HandlerTable()
    : entries_{{
          {"hello", &_h_hello},
          {"xf", nullptr},
          {"drag_end", nullptr},
          {"spawn", nullptr},
          {"mesh", nullptr},
          {"set_mesh", nullptr},
          {"delete", nullptr},
          {"rename", nullptr},
          {"need_mesh", &_h_need_mesh},
          {"select", nullptr},
          {"resync", &_h_resync},
          {"need_levels", nullptr},
          {"open_level", nullptr},
          {"cam", nullptr},
          {"cam_mode", nullptr},
          {"cam_get", nullptr},
          {"dup", nullptr},
          {"props", nullptr},
          {"sel_mode", &_h_sel_mode},
          {"scope", &_h_scope},
          {"mat", nullptr},
          {"tex", nullptr},
          {"assign", nullptr},
          {"opts", &_h_opts},
          {"mat_params", nullptr},
          {"mat_known", nullptr},
          {"synced", &_h_synced},
          {"mat_drop", nullptr},
          {"inst", nullptr},
          {"inst_src", nullptr},
          {"tags", nullptr},
          {"rig", nullptr},
          {"need_terrain", nullptr},
          {"terrain_heights", nullptr},
          {"need_mat", &_h_need_mat},
          {"inst_edit", nullptr},
          {"terrain_weights", nullptr},
          {"need_grass", nullptr},
          {"spline_edit", nullptr},
          {"asking", nullptr},
          {"need_group", nullptr},
          {"coll", &_h_coll},
          {"phys", nullptr},
          {"update", nullptr},
          {"exposure", &_h_exposure},
          {"brush_get", nullptr},
          {"brush_set", nullptr},
      }} {}

Handler HandlerTable::get(std::string_view t) const {
  for (const auto& e : entries_)
    if (t == e.type) return e.fn;
  return nullptr;
}

bool HandlerTable::has_type(std::string_view t) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const HandlerEntry& e) { return t == e.type; });
}

Handler HandlerTable::set(std::string_view t, Handler fn) {
  for (auto& e : entries_)
    if (t == e.type) return std::exchange(e.fn, fn);
  throw std::logic_error("no message type " + std::string(t));
}

HandlerTable& HANDLERS() {
  static HandlerTable table;
  return table;
}

namespace {
template <class A>
bool in(const A& arr, std::string_view t) {
  for (const char* x : arr)
    if (t == x) return true;
  return false;
}
}  // namespace

bool is_read_only(std::string_view t) { return in(READ_ONLY, t); }
bool is_adds(std::string_view t) { return in(ADDS, t); }
bool is_merge_barrier(std::string_view t) { return in(MERGE_BARRIER, t); }

std::optional<std::string> busy_text(std::string_view t) {
  for (const auto& [k, v] : BUSY)
    if (t == k) return std::string(v);
  return std::nullopt;
}

bool is_latest_only(std::string_view t) {
  for (const auto& [k, v] : LATEST_ONLY)
    if (t == k) return true;
  return false;
}

const char* merged_member(std::string_view t) {
  for (const auto& [k, v] : MERGED)
    if (t == k) return v;
  return nullptr;
}

std::optional<std::string> msg_type(const Json& m) {
  if (!m.is_object()) return std::nullopt;
  auto it = m.find("t");
  if (it == m.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Json latest_key(std::string_view t, const Json& m) {
  for (const auto& [k, member] : LATEST_ONLY) {
    if (t != k) continue;
    if (!member) return "";
    auto it = m.find(member);
    if (it == m.end()) return nullptr;
    if (it->is_structured())
      throw corvane::Error(std::string("\"") + member + "\" of a \"" + std::string(t) + "\" message must not be " +
                           (it->is_array() ? "an array" : "an object"));
    return *it;
  }
  throw std::logic_error("not a LATEST_ONLY type: " + std::string(t));
}

bool key_equal(const Json& a, const Json& b) { return corvane::deep_equal(a, b); }

}  // namespace corvane_editor
