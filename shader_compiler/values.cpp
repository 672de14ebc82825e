#include <cmath>
#include <vector>

#include "shader_compiler/gen.hpp"
#include "shader_compiler/types.hpp"

namespace corvane_shader {

namespace {
bool ident_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// `s` with every code point outside [A-Za-z0-9_] as one "_".
void append_ident(std::string& out, std::string_view s) {
  for (unsigned char c : s) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: the code point is already replaced
    out += ident_char(c) ? static_cast<char>(c) : '_';
  }
}

std::string ident_of(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_ident(out, s);
  return out;
}
}  // namespace

std::string param_name(std::string_view node_id, std::string_view socket) {
  std::string out = "P_";
  append_ident(out, node_id);
  out += "__";
  append_ident(out, socket);
  return out;
}

void Gen::find_param_clashes() {
  clashes_found_ = true;
  // Ids made only of name characters are their own names and cannot clash: the common case costs
  // one look at each id.
  bool any = false;
  for (std::size_t pos = 0; pos < nodes.size() && !any; ++pos)
    for (unsigned char c : nodes.id(pos))
      if (!ident_char(c)) {
        any = true;
        break;
      }
  if (!any) return;
  corvane::TextMap<std::string_view> owner;  // plain name -> first id that has it
  owner.reserve(nodes.size());
  std::vector<std::pair<std::string_view, std::string>> later;  // ids that found their name taken
  for (std::size_t pos = 0; pos < nodes.size(); ++pos) {
    std::string_view id = nodes.id(pos);
    auto [it, fresh] = owner.emplace(ident_of(id), id);
    if (!fresh && it->second != id) later.emplace_back(id, it->first);
  }
  // A suffix never takes a name that another node has plainly, so a tree without clashes keeps
  // every name, and one clash renames only the later of its two nodes.
  corvane::TextSet taken;
  for (auto& [id, plain] : later) {
    std::string key(id);
    if (param_ids_.count(key)) continue;  // the same id twice: one node as far as names go
    for (int k = 2;; ++k) {
      std::string name = plain + "_" + std::to_string(k);
      if (owner.count(name) || !taken.insert(name).second) continue;
      param_ids_.emplace(std::move(key), std::move(name));
      break;
    }
  }
}

std::string Gen::param_name(const std::string& node_id, std::string_view socket) {
  if (!clashes_found_) find_param_clashes();
  auto it = param_ids_.find(node_id);
  if (it == param_ids_.end()) return corvane_shader::param_name(node_id, socket);
  std::string out = "P_" + it->second + "__";
  append_ident(out, socket);
  return out;
}

std::string _f(double v) {
  if (std::isnan(v)) return "0.0";
  if (std::isinf(v)) return v > 0 ? "3.402823466e+38" : "-3.402823466e+38";
  std::string s = repr_double(v);
  if (s.find('.') == std::string::npos && s.find('e') == std::string::npos) s += ".0";
  return s;
}

std::string _f(const Json& v) { return _f(to_number(v)); }

std::string _v3(const Json& v) {
  if (!v.is_array()) throw TypeError("expected a list of numbers for a float3, got " + key_text(v));
  std::string c[3];
  for (std::size_t i = 0; i < 3; ++i) c[i] = i < v.size() ? _f(v[i]) : "0.0";
  return "float3(" + c[0] + ", " + c[1] + ", " + c[2] + ")";
}

void require_finite(double d, std::string_view node_id, std::string_view socket) {
  if (!std::isfinite(d))
    throw Unsupported(std::string(node_id) + ": " + std::string(socket) + " is not a finite number (" +
                      repr_double(d) + ")");
}

// Shader compilers refuse identifiers past 1024 characters; Blender's names stop at 63 bytes, so a
// longer parameter name only comes from a malformed tree.
constexpr std::size_t MAX_PARAM_NAME = 1024;

std::string Gen::param(const std::string& node_id, std::string_view socket, std::string_view ir_type,
                       const Json& value) {
  std::string name = param_name(node_id, socket);
  if (name.size() > MAX_PARAM_NAME)
    throw Unsupported("node id or socket name too long for a parameter name (" + std::to_string(name.size()) +
                      " characters)");
  if (hl_or_float(ir_type) == "float") {
    const Json& v = value.is_array() ? item(value, 0) : value;
    double d = v.is_null() ? 0.0 : to_number(v);
    require_finite(d, node_id, socket);
    if (!use_params) return _f(d);
    add_param(name, "scalar", d);
    return name;
  }
  Json c = Json::array();
  if (value.is_array()) {
    // Numbers only: a default reaches the material as it is stored.
    for (std::size_t i = 0; i < value.size() && i < 4; ++i) {
      if (!value[i].is_number())
        throw TypeError(node_id + ": " + std::string(socket) + " must hold numbers, got " + corvane::py_repr(value[i]));
      c.push_back(value[i]);
    }
  } else {
    double d = truthy(value) ? to_number(value) : 0.0;
    c = Json::array({d, d, d});
  }
  for (double x : {0.0, 0.0, 0.0, 1.0}) c.push_back(x);
  c.erase(c.begin() + 4, c.end());
  for (const Json& x : c)
    if (x.is_number()) require_finite(x.get<double>(), node_id, socket);
  if (!use_params) return _v3(c);
  add_param(name, "vector", c);
  return name + ".xyz";
}

std::string Gen::inp(const Json& n, std::string_view ident, std::string_view want,
                     const std::optional<std::string>& dflt) {
  const Json* s = find(at(n, "in"), ident);
  if (!s) {
    if (dflt) return *dflt;
    throw Unsupported(key_text(at(n, "type")) + ": no input " + std::string(ident));
  }
  std::string w(want);
  if (w.empty()) w = key_text(at(*s, "t"));
  if (const Json* link = find(*s, "link")) {
    if (!link->is_array() || link->size() != 3)
      throw ValueError("socket '" + std::string(ident) + "' of node '" + key_text(at(n, "id")) +
                       "': a link must be a list of three items");
    Out o = output(key_text((*link)[0]), key_text((*link)[1]));
    std::string src = truthy((*link)[2]) ? key_text((*link)[2]) : o.type;
    return convert(o.expr, src, w);
  }
  std::string t = key_text(at(*s, "t"));
  if (is_value_type(t)) {
    const Json* v = find(*s, "v");
    static const Json null_value;
    return convert(param(key_text(at(n, "id")), ident, t, v ? *v : null_value), t, w);
  }
  if (t == "SHADER" && hl_find(w) == "closure") return "L.closure_none()";
  return "0.0";
}

void Gen::upstream(const std::string& nid, corvane::TextSet& acc) const {
  // Iterative, so a long chain cannot exhaust the stack.
  std::vector<std::string> todo{nid};
  while (!todo.empty()) {
    std::string id = std::move(todo.back());
    todo.pop_back();
    if (acc.count(id)) continue;
    const Json* rec = nodes.find(id);
    if (!rec) continue;
    acc.insert(id);
    const Json* ins = find(*rec, "in");
    if (!ins || !ins->is_object()) continue;
    for (const auto& [ident, s] : ins->items()) {
      (void)ident;
      if (!s.is_object()) continue;
      auto l = s.find("link");
      if (l != s.end() && l->is_array() && !l->empty()) todo.push_back(key_text((*l)[0]));
    }
  }
}

corvane::TextSet Gen::upstream(const std::string& nid) const {
  corvane::TextSet acc;
  upstream(nid, acc);
  return acc;
}

}  // namespace corvane_shader
