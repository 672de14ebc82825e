#include "shader_compiler/gen.hpp"


#include "common/pyfloat.hpp"
#include "common/pyvalue.hpp"
#include "shader_compiler/types.hpp"

namespace corvane_shader {

// ---------------------------------------------------------------- record access

namespace {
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
  if (!obj.is_object()) throw TypeError("expected a mapping with '" + std::string(key) + "', got " + shape(obj));
  auto it = obj.find(key);
  if (it == obj.end()) throw KeyError("missing key '" + std::string(key) + "'");
  return *it;
}

const Json* find(const Json& obj, std::string_view key) {
  if (!obj.is_object()) throw TypeError("expected a mapping, got " + shape(obj));
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

const Json& item(const Json& arr, std::size_t i) {
  if (!arr.is_array()) throw TypeError("expected a list, got " + shape(arr));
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
  return v.dump();
}

double to_number(const Json& v) {
  if (v.is_string()) {
    try {
      return corvane::parse_float(v.get_ref<const std::string&>());
    } catch (const corvane::Error& e) {
      throw ValueError(e.what());
    }
  }
  if (!v.is_number() && !v.is_boolean()) throw TypeError("expected a number, got " + shape(v));
  return corvane::to_float(v);
}

std::string repr_double(double v) { return corvane::float_repr(v); }

// ---------------------------------------------------------------- construction

Gen::Gen(const Json& ir_, std::string mode_, bool use_params_, Json uv_bias_)
    : ir(ir_), uv_bias(std::move(uv_bias_)), mode(std::move(mode_)), use_params(use_params_) {
  const Json& list = at(ir, "nodes");
  if (!list.is_array()) throw TypeError("'nodes' must be a list");
  for (const Json& n : list) {
    const Json& id = at(n, "id");
    if (!id.is_string()) throw TypeError("node id must be a text, got " + shape(id));
  }
  nodes.build(list);
  done.assign(nodes.size(), 0);
  // Sized once for the whole tree: growing tables rehash every entry again and again.
  vars.reserve(list.size());
  used.reserve(list.size());
  for (const Json& n : list) {
    const Json& ins = at(n, "in");
    if (!ins.is_object()) throw TypeError("node '" + key_text(n["id"]) + "': 'in' must be a mapping");
    for (const auto& [ident, s] : ins.items()) {
      if (!s.is_object())
        throw TypeError("node '" + key_text(n["id"]) + "': socket '" + ident + "' must be a mapping");
      auto it = s.find("link");
      if (it == s.end()) continue;
      used.insert({key_text(item(*it, 0)), key_text(item(*it, 1))});
    }
  }
  const Json& outs = at(ir, "out");
  if (!outs.is_object()) throw TypeError("'out' must be a mapping");
  for (const auto& [name, v] : outs.items()) {
    (void)name;
    if (v.is_null() || (v.is_array() && v.empty())) continue;  // an unlinked material output
    used.insert({key_text(item(v, 0)), key_text(item(v, 1))});
  }
}

const Json& Gen::node_at(const std::string& nid) const { return *nodes.at(nid); }

// ---------------------------------------------------------------- node index

namespace {
std::size_t id_hash(std::string_view id) { return std::hash<std::string_view>{}(id); }
}  // namespace

void NodeIndex::build(const Json& list) {
  records_.clear();
  ids_.clear();
  records_.reserve(list.size());
  ids_.reserve(list.size());
  std::size_t capacity = 16;
  while (capacity < list.size() * 2) capacity *= 2;  // at most half full
  slots_.assign(capacity, 0);
  for (const Json& n : list) {
    std::string_view id = n.find("id")->get_ref<const std::string&>();
    std::size_t pos = records_.size();
    records_.push_back(&n);
    ids_.push_back(id);
    for (std::size_t i = id_hash(id) & (capacity - 1);; i = (i + 1) & (capacity - 1)) {
      if (slots_[i] == 0 || ids_[slots_[i] - 1] == id) {  // a later node of the same id replaces it
        slots_[i] = static_cast<std::uint32_t>(pos + 1);
        break;
      }
    }
  }
}

std::size_t NodeIndex::position(std::string_view id) const {
  if (slots_.empty()) return npos;
  std::size_t mask = slots_.size() - 1;
  for (std::size_t i = id_hash(id) & mask;; i = (i + 1) & mask) {
    std::uint32_t s = slots_[i];
    if (s == 0) return npos;
    if (ids_[s - 1] == id) return s - 1;
  }
}

const Json* NodeIndex::find(std::string_view id) const {
  std::size_t pos = position(id);
  return pos == npos ? nullptr : records_[pos];
}

const Json* NodeIndex::at(std::string_view id) const {
  const Json* n = find(id);
  if (!n) throw KeyError("the tree has no node '" + std::string(id) + "'");
  return n;
}

// ---------------------------------------------------------------- statements

std::string Gen::tmp(std::string_view prefix) {
  ++k;
  return std::string(prefix) + std::to_string(k);
}

void Gen::emit(std::string_view line) {
  std::string s;
  s.reserve(line.size() + 2);
  s += "  ";
  s += line;
  push_line(std::move(s));
}

void Gen::push_line(std::string&& line) {
  body_bytes_ += line.size() + 1;
  if (body_bytes_ > MAX_PROGRAM_BYTES)
    throw Unsupported("the generated program exceeds " + std::to_string(MAX_PROGRAM_BYTES >> 20) +
                      " MiB (too many nested bumps?)");
  lines.push_back(std::move(line));
}

std::string Gen::var(std::string_view hl_type, std::string_view expr, std::string_view prefix) {
  std::string name = tmp(prefix);
  std::string line;
  line.reserve(hl_type.size() + name.size() + expr.size() + 16);
  line += "  ";
  line += hl_type == "closure" ? std::string_view("KVXClosure") : hl_type;
  line += ' ';
  line += name;
  line += " = ";
  line += expr;
  line += ';';
  push_line(std::move(line));
  return name;
}

void Gen::set(const Json& n, const std::string& out, std::string expr, const std::string& ir_type, bool materialize) {
  OutKey key{key_text(at(n, "id")), out};
  if (materialize && used.count(key)) expr = var(hl_at(ir_type), expr);
  vars[key] = Out{std::move(expr), ir_type};
}

void Gen::use(std::initializer_list<std::string_view> names) {
  for (auto n : names) need.emplace(n);
}

bool Gen::linked(const Json& n, std::string_view ident) const {
  const Json& ins = at(n, "in");
  const Json* s = find(ins, ident);
  return s && s->is_object() && s->contains("link");
}

std::string Gen::vector_or(const Json& n, std::string_view ident, std::string_view coord) {
  if (linked(n, ident)) return inp(n, ident, "VECTOR");
  return geo(coord);
}

void Gen::add_input(const std::string& name, Json record) { inputs[name] = std::move(record); }

void Gen::add_param(const std::string& name, const char* kind, const Json& dflt) {
  params.set(name, Json::array({kind, dflt}));
  // Built entry by entry: an initializer list would build a two-item array per entry first.
  Json rec = Json::object();
  auto& entries = static_cast<Json::object_t::Container&>(rec.get_ref<Json::object_t&>());
  entries.reserve(2);
  entries.emplace_back("kind", kind);
  entries.emplace_back("default", dflt);
  inputs[name] = std::move(rec);
}

void OrderedEntries::set(const std::string& name, Json value) {
  auto [it, fresh] = index.emplace(name, list.size());
  if (fresh)
    list.emplace_back(name, std::move(value));
  else
    list[it->second].second = std::move(value);
}

Json OrderedEntries::take() {
  Json obj = Json::object();
  auto& entries = static_cast<Json::object_t::Container&>(obj.get_ref<Json::object_t&>());
  entries.reserve(list.size());
  for (auto& [name, value] : list) entries.emplace_back(std::move(name), std::move(value));
  list.clear();
  index.clear();
  return obj;
}

}  // namespace corvane_shader
