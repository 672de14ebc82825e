#pragma once
// The dispatch tables: how each message type from Blender is served. Every type is one record in
// MESSAGES (tables.cpp); HANDLERS, READ_ONLY, LEVEL_READS, BUSY, ADDS, LATEST_ONLY, MERGED and
// MERGE_BARRIER are all derived from those records, so adding a type is one row.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace corvane_editor {

using Handler = void (*)(const corvane::Json& m);

// How a type is treated besides being handed to its handler.
enum MsgFlag : unsigned {
  kReadOnly = 1u << 0,      // served at once even while the link holds messages back
  kAdds = 1u << 1,          // refused until Blender has confirmed its copy of the level
  kLatestOnly = 1u << 2,    // of twins (equal keys) only the newest is served
  kMergeBarrier = 1u << 3,  // ends a merge group of the `merged` types
  // A read-only request whose answer describes actors or assets of the level: it waits, in order,
  // behind a snapshot under way, so that Blender has the level's new picture first.
  kLevelRead = 1u << 4,
};

// One message type: everything the link core needs to know to serve it.
struct MsgSpec {
  const char* type;
  Handler fn = nullptr;              // `_h_<type>`; null until the subsystem that serves the type is built
  unsigned flags = 0;                // MsgFlag bits
  const char* busy = nullptr;        // the busy notice while the type is served, or null
  const char* latest_key = nullptr;  // kLatestOnly: the member that keys twins; null: every message is a twin
  const char* merged = nullptr;      // kLatestOnly: member holding a parameter map merged over twins, or null
};

// Every message type of the link, in table order.
std::span<const MsgSpec> MESSAGES();
// The record of a type, or null for a type the link does not know.
const MsgSpec* msg_spec(std::string_view t);

struct HandlerEntry {
  const char* type;
  Handler fn;  // null until the subsystem that serves the type is built
};

// Every message type of the link with its current handler, in table order.
class HandlerTable {
 public:
  HandlerTable();
  // The handler of a type, or null (no such type, or a type whose subsystem is not built).
  Handler get(std::string_view t) const;
  bool has_type(std::string_view t) const;
  // Routes a type to its handler (a subsystem landing, or a test standing in); returns the old one.
  Handler set(std::string_view t, Handler fn);
  const std::vector<HandlerEntry>& entries() const { return entries_; }

 private:
  std::vector<HandlerEntry> entries_;  // parallel to MESSAGES()
};

HandlerTable& HANDLERS();

// The flag tables, derived from MESSAGES() in table order.
const std::vector<const char*>& READ_ONLY();
const std::vector<const char*>& LEVEL_READS();  // the read-only types flagged kLevelRead
const std::vector<std::pair<const char*, const char*>>& BUSY();         // type -> notice
const std::vector<const char*>& ADDS();
const std::vector<std::pair<const char*, const char*>>& LATEST_ONLY();  // type -> key member or null
const std::vector<std::pair<const char*, const char*>>& MERGED();       // type -> parameter member
const std::vector<const char*>& MERGE_BARRIER();

bool is_read_only(std::string_view t);
bool is_level_read(std::string_view t);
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
// How many times key_equal has run in this process: the work of coalescing, counted for tests.
long long key_equal_calls();

}  // namespace corvane_editor
