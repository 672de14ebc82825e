/*
 * Gives checked access to the JSON tree's records, builds a Gen, writes its statements, and
 * provides the two named-value stores behind its inputs and parameters. The constructor indexes
 * every node by id. It also records in `used` each (node, output) pair that a socket link or a
 * material output reads. `set` checks that record to decide whether an output's expression is
 * bound to a named temporary or kept inline, then memoizes it in `vars`. Every statement passes
 * through `push_line`, which caps the program at MAX_PROGRAM_BYTES. InputMap keeps records in
 * first-store order and sorts them by name only when they are listed or taken out.
 */
#include "shader_compiler/gen.hpp"

#include <algorithm>
#include <exception>

#include "common/pyfloat.hpp"
#include "common/pyvalue.hpp"
#include "shader_compiler/types.hpp"

namespace corvane_shader {

// ---------------------------------------------------------------- record access

namespace {
// Names a value's JSON type for error messages; every type not listed, the numeric ones included,
// reads as "a number".
std::string shape(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "a mapping";
    case Json::value_t::array: return "a list";
    case Json::value_t::string: return "a text";
    case Json::value_t::boolean: return "a boolean";
    default: return "a number";
  }
}
}  // namespace

const Json& at(const Json& obj, std::string_view key) {
  // The shape is checked before the lookup, so a non-mapping raises TypeError here instead of
  // reaching the JSON library.
  if (!obj.is_object()) throw TypeError("expected a mapping with '" + std::string(key) + "', got " + shape(obj));
  auto it = obj.find(key);
  if (it == obj.end()) throw KeyError("missing key '" + std::string(key) + "'");
  return *it;
}

const Json* find(const Json& obj, std::string_view key) {
  // Unlike `at`, a missing key is not an error, but a value that is not a mapping still is.
  if (!obj.is_object()) throw TypeError("expected a mapping, got " + shape(obj));
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

const Json& item(const Json& arr, std::size_t i) {
  if (!arr.is_array()) throw TypeError("expected a list, got " + shape(arr));
  // The bound is checked first, so a short list raises IndexError rather than being indexed past
  // its end.
  if (i >= arr.size()) throw IndexError("list index " + std::to_string(i) + " out of range");
  return arr[i];
}

// Lists and mappings are never ids; they are named by their shape, which also keeps a deeply
// nested value from being written out recursively.
std::string key_text(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_structured()) {
    // (Built with append rather than "<" + ...: GCC 12 warns falsely about the latter at -O2.)
    std::string s = "<";
    s += shape(v);
    s += '>';
    return s;
  }
  // Numbers, booleans and null keep their JSON text: an id 7 gives "7" and true gives "true".
  return v.dump();
}

double to_number(const Json& v) {
  if (v.is_string()) {
    try {
      return corvane::parse_float(v.get_ref<const std::string&>());
    } catch (const corvane::Error& e) {
      // Parse failures are rethrown as ValueError, so callers see this module's error kinds.
      throw ValueError(e.what());
    }
  }
  // Booleans go to to_float together with numbers; null and structured values are refused.
  if (!v.is_number() && !v.is_boolean()) throw TypeError("expected a number, got " + shape(v));
  return corvane::to_float(v);
}

std::string repr_double(double v) { return corvane::float_repr(v); }

// ---------------------------------------------------------------- construction

Gen::Gen(const Json& ir_, std::string mode_, bool use_params_, Json uv_bias_)
    : ir(ir_), uv_bias(std::move(uv_bias_)), mode(std::move(mode_)), use_params(use_params_) {
  const Json& list = at(ir, "nodes");
  // A missing 'nodes' key has already raised KeyError through `at`; this rejects a present but
  // non-list value.
  if (!list.is_array()) throw TypeError("'nodes' must be a list");
  // One pass over the records, since a large tree is read from memory rather than from the caches:
  // each is indexed, and the ends of its links are kept to mark once every id is known. A fault in
  // the links is raised only after every id has been checked, so a bad id is always the one named.
  nodes.reset(list.size());
  // Holds one (node id, output name) pair per linked input socket, with room reserved for two per
  // node.
  std::vector<std::pair<std::string, std::string>> links;
  links.reserve(list.size() * 2);
  // Holds the first fault met while reading sockets, so the loop can go on checking the ids of
  // later nodes.
  std::exception_ptr link_fault;
  for (const Json& n : list) {
    const Json& id = at(n, "id");
    if (!id.is_string()) throw TypeError("node id must be a text, got " + shape(id));
    nodes.add(n, id.get_ref<const std::string&>());
    // Once a link fault is held, later nodes are only indexed; their sockets are not read.
    if (link_fault) continue;
    try {
      const Json& ins = at(n, "in");
      if (!ins.is_object()) throw TypeError("node '" + key_text(id) + "': 'in' must be a mapping");
      for (const auto& [ident, s] : ins.items()) {
        if (!s.is_object()) throw TypeError("node '" + key_text(id) + "': socket '" + ident + "' must be a mapping");
        auto it = s.find("link");
        if (it == s.end()) continue;
        // A link is a list [node id, output]; a list shorter than two raises IndexError, and
        // ["Mix", "Result"] yields the pair ("Mix", "Result").
        links.emplace_back(key_text(item(*it, 0)), key_text(item(*it, 1)));
      }
    } catch (const corvane::Error&) {
      link_fault = std::current_exception();
    }
  }
  if (link_fault) std::rethrow_exception(link_fault);
  // Runs only after every record has been added.
  nodes.index();
  // Holds one "translation begun" flag per node position, all cleared.
  done.assign(nodes.size(), 0);
  // Sized once for the whole tree.
  vars.reset(list.size());
  used.reset(links.size());
  // Marks every output read through a socket link, so `set` knows which outputs deserve a
  // variable.
  for (const auto& [node, out] : links) used.put(node, out);
  const Json& outs = at(ir, "out");
  if (!outs.is_object()) throw TypeError("'out' must be a mapping");
  for (const auto& [name, v] : outs.items()) {
    (void)name;
    // Any other value must be a list of at least two, or `item` raises.
    if (v.is_null() || (v.is_array() && v.empty())) continue;  // an unlinked material output
    used.put(key_text(item(v, 0)), key_text(item(v, 1)));
  }
}

const Json& Gen::node_at(const std::string& nid) const { return *nodes.at(nid); }

// ---------------------------------------------------------------- statements

std::string Gen::tmp(std::string_view prefix) {
  // One counter serves every prefix, so names never repeat across prefixes: tmp() then var(...)
  // gives "t1" then "v2".
  ++k;
  return std::string(prefix) + std::to_string(k);
}

void Gen::emit(std::string_view line) { push_line({"  ", line}); }

void Gen::push_line(std::initializer_list<std::string_view> pieces) {
  // Counts the pieces plus the newline and checks the total before appending, so the limit is
  // never exceeded. The message reports 4 MiB as MAX_PROGRAM_BYTES >> 20.
  std::size_t size = 1;  // the line's "\n"
  for (auto p : pieces) size += p.size();
  if (lines.text().size() + size > MAX_PROGRAM_BYTES)
    throw Unsupported("the generated program exceeds " + std::to_string(MAX_PROGRAM_BYTES >> 20) +
                      " MiB (too many nested bumps?)");
  lines.push_back(pieces);
}

std::string Gen::var(std::string_view hl_type, std::string_view expr, std::string_view prefix) {
  std::string name = tmp(prefix);
  // The IR type "closure" is written as KVXClosure and other types as given: var("float3", "a +
  // b") writes "  float3 v1 = a + b;".
  push_line({"  ", hl_type == "closure" ? std::string_view("KVXClosure") : hl_type, " ", name, " = ", expr, ";"});
  return name;
}

void Gen::set(const Json& n, const std::string& out, std::string expr, const std::string& ir_type, bool materialize) {
  std::size_t pos = nodes.position_of(n);
  if (pos == NodeIndex::npos) {  // a record from outside the tree: found by its id
    std::string id = key_text(at(n, "id"));
    // A record outside the tree is keyed by its id text in both `used` and `vars`, not by
    // position.
    if (materialize && used.count(id, out)) expr = var(hl_at(ir_type), expr);
    vars.put(id, out) = Out{std::move(expr), ir_type};
    return;
  }
  // Only an output that something reads is bound to a variable; an unread one keeps its expression
  // inline, so no unused declaration is written.
  if (materialize && used.find(pos, out)) expr = var(hl_at(ir_type), expr);
  vars.put(pos, out) = Out{std::move(expr), ir_type};
}

void Gen::use(std::initializer_list<std::string_view> names) {
  // `need` is a set, so repeated names are kept once.
  for (auto n : names) need.emplace(n);
}

bool Gen::linked(const Json& n, std::string_view ident) const {
  const Json& ins = at(n, "in");
  const Json* s = find(ins, ident);
  // A missing socket gives false, but a record without "in" raises KeyError through `at`.
  return s && s->is_object() && s->contains("link");
}

std::string Gen::vector_or(const Json& n, std::string_view ident, std::string_view coord) {
  if (linked(n, ident)) return inp(n, ident, "VECTOR");
  return geo(coord);
}

void Gen::add_input(const std::string& name, Json record) { inputs.set(name, std::move(record)); }

void Gen::add_param(const std::string& name, const char* kind, const Json& dflt) {
  params.set(name, Json::array({kind, dflt}));
  // Built entry by entry (appended, not searched): an initializer list would build a two-item
  // array per entry first.
  Json rec = Json::object();
  auto& entries = rec.get_ref<Json::object_t&>();
  entries.reserve(3);
  entries.emplace_back("name", name);
  entries.emplace_back("kind", kind);
  entries.emplace_back("default", dflt);
  // `set_named` is used because the record already has "name" in front.
  inputs.set_named(name, std::move(rec));
}

void OrderedEntries::set(const std::string& name, Json value) {
  auto name_at = [this](std::size_t pos) { return std::string_view(list[pos].first); };
  // The index compares candidates by reading names from `list` through `name_at`.
  std::size_t earlier = index.find(name, name_at);
  if (earlier != NameSlots::npos) {
    list[earlier].second = std::move(value);
    return;
  }
  list.emplace_back(name, std::move(value));
  // The index stores the new entry's position, which is the last slot of `list`.
  index.insert(name, list.size() - 1, name_at);
}

const Json* OrderedEntries::find(std::string_view name) const {
  std::size_t pos = index.find(name, [this](std::size_t p) { return std::string_view(list[p].first); });
  return pos == NameSlots::npos ? nullptr : &list[pos].second;
}

Json OrderedEntries::take() {
  Json obj = Json::object();
  auto& entries = obj.get_ref<Json::object_t&>();
  entries.reserve(list.size());
  for (auto& [name, value] : list) entries.emplace_back(std::move(name), std::move(value));
  // Clearing also resets the index, so no stale position outlives the moved-out entries.
  clear();
  return obj;
}

void OrderedEntries::clear() {
  list.clear();
  index.reset(0);
}

const Json& InputMap::at(std::string_view name) const {
  const Json* rec = find(name);
  if (!rec) throw KeyError("no input '" + std::string(name) + "'");
  return *rec;
}

const Json& InputMap::set(const std::string& name, Json record) {
  if (!record.is_object()) throw TypeError("input '" + name + "': the record must be a mapping");
  Json named = Json::object();
  auto& entries = named.get_ref<Json::object_t&>();
  entries.reserve(1 + record.size());
  entries.emplace_back("name", name);
  for (auto& [k, v] : record.get_ref<Json::object_t&>())
    if (k != "name") entries.emplace_back(k, std::move(v));
  return set_named(name, std::move(named));
}

const Json& InputMap::set_named(const std::string& name, Json record) {
  entries_.set(name, std::move(record));
  // This lookup cannot fail, because the name was stored on the line above.
  return *entries_.find(name);
}

namespace {
// Positions of a list's entries, sorted by name. Sorted as (first eight bytes, position) pairs side
// by side, so most comparisons read neither the list nor a name; equal beginnings compare whole.
std::vector<std::size_t> name_order(const std::vector<std::pair<std::string, Json>>& list) {
  struct Key {
    std::uint64_t head;  // the name's first eight bytes, big-endian, zero-padded
    std::size_t pos;
  };
  std::vector<Key> keys(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string& name = list[i].first;
    std::uint64_t head = 0;
    for (std::size_t b = 0; b < 8; ++b)
      head = (head << 8) | (b < name.size() ? static_cast<unsigned char>(name[b]) : 0u);
    keys[i] = Key{head, i};
  }
  std::sort(keys.begin(), keys.end(), [&list](const Key& a, const Key& b) {
    // Names are unique in the list, because `set` replaces them, so this order is total even
    // though std::sort is not stable.
    if (a.head != b.head) return a.head < b.head;
    return list[a.pos].first < list[b.pos].first;
  });
  std::vector<std::size_t> order(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].pos;
  return order;
}
}  // namespace

std::vector<const std::pair<std::string, Json>*> InputMap::in_order() const {
  std::vector<const std::pair<std::string, Json>*> entries;
  entries.reserve(entries_.list.size());
  // The pointers refer into the list and stay valid until the next store.
  for (std::size_t i : name_order(entries_.list)) entries.push_back(&entries_.list[i]);
  return entries;
}

Json InputMap::take() {
  Json list = Json::array();
  auto& items = list.get_ref<Json::array_t&>();
  items.reserve(entries_.list.size());
  for (std::size_t i : name_order(entries_.list)) items.push_back(std::move(entries_.list[i].second));
  entries_.clear();
  return list;
}

}  // namespace corvane_shader
