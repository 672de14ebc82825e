/*
 * Answers every question about a message type from the MESSAGES() table. One index, built on first
 * use, maps each type to its position, and every lookup goes through it. The handler table copies
 * the table's order, so the same position also finds a type's handler. The flag lists and text
 * pairs are filtered once into static vectors, in the table's order. An unknown type gets nullopt,
 * nullptr or false from each query, except HandlerTable::set and latest_key, which throw.
 */
#include "editor_link/link/tables.hpp"

#include <iterator>
#include <stdexcept>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/pyvalue.hpp"

namespace corvane_editor {

using corvane::Json;

namespace {

// A type listed twice throws logic_error from the initializer; a static whose initializer threw
// stays unset, so every later call builds the index again and throws again.
const std::unordered_map<std::string_view, std::size_t>& index() {
  static const auto idx = [] {
    std::unordered_map<std::string_view, std::size_t> m;
    const auto all = MESSAGES();
    for (std::size_t i = 0; i < all.size(); ++i)
      if (!m.emplace(all[i].type, i).second)
        throw std::logic_error(std::string("message type listed twice: ") + all[i].type);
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

// A flag test is a bitwise AND, so a type with several flags appears in each matching list, always
// in table order.
std::vector<const char*> types_with(unsigned flag) {
  std::vector<const char*> out;
  for (const auto& m : MESSAGES())
    if (m.flags & flag) out.push_back(m.type);
  return out;
}

// Pick maps a spec to an optional text: a spec given nullopt is left out, any other adds the pair
// (type, text).
template <class Pick>
std::vector<std::pair<const char*, const char*>> pairs_where(Pick pick) {
  std::vector<std::pair<const char*, const char*>> out;
  for (const auto& m : MESSAGES())
    if (auto v = pick(m)) out.emplace_back(m.type, *v);
  return out;
}
}  // namespace

const MsgSpec* msg_spec(std::string_view t) {
  auto i = position(t);
  return i ? &MESSAGES()[*i] : nullptr;
}

// Entries follow MESSAGES() one for one, which is what lets position() index entries_ directly.
HandlerTable::HandlerTable() {
  entries_.reserve(MESSAGES().size());
  for (const auto& m : MESSAGES()) entries_.push_back({m.type, m.fn});
}

Handler HandlerTable::get(std::string_view t) const {
  auto i = position(t);
  return i ? entries_[*i].fn : nullptr;
}

bool HandlerTable::has_type(std::string_view t) const { return position(t).has_value(); }

// Swaps in the new handler and returns the old one so that it can be put back; an unknown type
// throws instead of adding an entry.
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
const std::vector<const char*>& LEVEL_READS() {
  static const auto v = types_with(kLevelRead);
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
    // Both the kLatestOnly flag and a merged member are needed; a merged member on any other type
    // is ignored.
    return m.flags & kLatestOnly && m.merged ? std::optional(m.merged) : std::nullopt;
  });
  return v;
}

bool is_read_only(std::string_view t) {
  const MsgSpec* m = msg_spec(t);
  return m && (m->flags & kReadOnly);
}
// kLevelRead counts only together with kReadOnly; without it this gives false, and the frame step
// then holds the message instead of keeping it back as a level read.
bool is_level_read(std::string_view t) {
  const MsgSpec* m = msg_spec(t);
  return m && (m->flags & kReadOnly) && (m->flags & kLevelRead);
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

// Nullopt for anything that is not an object with a text "t": an array, or {"t": 5}, both give
// nullopt.
std::optional<std::string> msg_type(const Json& m) {
  if (!m.is_object()) return std::nullopt;
  auto it = m.find("t");
  if (it == m.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A type with no key member gives one constant key, so all its messages share it; a message
// lacking the member gives null; otherwise the member's value. An array or object throws
// corvane::Error naming the member and the type.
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

namespace {
long long g_key_equal_calls = 0;
}
// Every call is counted in a process-wide counter that nothing here resets; key_equal_calls()
// reads it.
bool key_equal(const Json& a, const Json& b) {
  ++g_key_equal_calls;
  return corvane::deep_equal(a, b);
}
long long key_equal_calls() { return g_key_equal_calls; }

}  // namespace corvane_editor
