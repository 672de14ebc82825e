#include <cmath>
#include <vector>

#include "shader_compiler/gen.hpp"
#include "shader_compiler/types.hpp"

namespace corvane_shader {

std::string param_name(std::string_view node_id, std::string_view socket) {
  std::string out = "P_";
  auto add = [&out](std::string_view s) {
    for (unsigned char c : s) {
      if ((c & 0xC0) == 0x80) continue;  // continuation byte: the code point is already replaced
      bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
      out += keep ? static_cast<char>(c) : '_';
    }
  };
  add(node_id);
  out += "__";
  add(socket);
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

namespace {
void require_finite(double d, std::string_view node_id, std::string_view socket) {
  if (!std::isfinite(d))
    throw Unsupported(std::string(node_id) + ": " + std::string(socket) + " is not a finite number (" +
                      repr_double(d) + ")");
}
}  // namespace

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

void Gen::upstream(const std::string& nid, std::unordered_set<std::string>& acc) const {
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

std::unordered_set<std::string> Gen::upstream(const std::string& nid) const {
  std::unordered_set<std::string> acc;
  upstream(nid, acc);
  return acc;
}

}  // namespace corvane_shader
