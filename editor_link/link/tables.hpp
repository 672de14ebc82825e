#pragma once
// The dispatch tables: how each message type from Blender is served.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/json.hpp"

namespace corvane_editor {

using Handler = void (*)(const corvane::Json& m);

struct HandlerEntry {
  const char* type;
  Handler fn;  // null until the subsystem that serves the type is built
};

// Every message type of the link, in table order. Each entry names its handler `_h_<type>`.
class HandlerTable {
 public:
  HandlerTable();
  // The handler of a type, or null (no such type, or a type whose subsystem is not built).
  Handler get(std::string_view t) const;
  bool has_type(std::string_view t) const;
  // Routes a type to its handler (a subsystem landing, or a test standing in); returns the old one.
  Handler set(std::string_view t, Handler fn);
  static constexpr std::size_t SIZE = 47;
  const std::array<HandlerEntry, SIZE>& entries() const { return entries_; }

 private:
  std::array<HandlerEntry, SIZE> entries_;
};

HandlerTable& HANDLERS();

inline constexpr std::array<const char*, 8> READ_ONLY{"need_mesh", "need_terrain", "need_mat", "need_grass",
                                                       "asking",    "need_group",   "brush_get", "brush_set"};

inline constexpr std::array<std::pair<const char*, const char*>, 12> BUSY{{
    {"mesh", "importing a mesh"},
    {"spawn", "adding an actor"},
    {"mat", "building material"},
    {"rig", "importing a rig"},
    {"terrain_heights", "applying your sculpt"},
    {"terrain_weights", "applying your paint"},
    {"open_level", "opening a level"},
    {"inst_src", "updating a scatter"},
    {"set_mesh", "updating a mesh"},
    {"dup", "duplicating actors"},
    {"coll", "fitting collision"},
    {"update", "downloading the update"},
}};

inline constexpr std::array<const char*, 3> ADDS{"spawn", "dup", "delete"};

// LATEST_ONLY: type -> the member that keys it; null means every message of the type shares the
// empty-text key.
inline constexpr std::array<std::pair<const char*, const char*>, 6> LATEST_ONLY{{
    {"cam", nullptr},
    {"tex", "path"},
    {"mat_params", "path"},
    {"coll", "asset"},
    {"phys", "id"},
    {"exposure", nullptr},
}};

inline constexpr std::array<std::pair<const char*, const char*>, 1> MERGED{{{"mat_params", "params"}}};
inline constexpr std::array<const char*, 1> MERGE_BARRIER{"mat"};

bool is_read_only(std::string_view t);
bool is_adds(std::string_view t);
bool is_merge_barrier(std::string_view t);
std::optional<std::string> busy_text(std::string_view t);
bool is_latest_only(std::string_view t);
// The merged member of a type, or null.
const char* merged_member(std::string_view t);

// The type of a message: its "t" when that is text, else nothing.
std::optional<std::string> msg_type(const corvane::Json& m);

// The key of a LATEST_ONLY message (type t), as the key function gives it: the keyed member (null
// when missing) or the empty text. Throws corvane::Error when the member cannot serve as a key.
corvane::Json latest_key(std::string_view t, const corvane::Json& m);
// Equality of two keys as the peer compares them (numbers by value across kinds, 1 == 1.0 == true).
bool key_equal(const corvane::Json& a, const corvane::Json& b);

}  // namespace corvane_editor
