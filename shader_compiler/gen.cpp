#include "shader_compiler/gen.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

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

std::string key_text(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

bool truthy(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return v.get<bool>();
    case Json::value_t::number_integer: return v.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned: return v.get<std::uint64_t>() != 0;
    case Json::value_t::number_float: return v.get<double>() != 0.0;
    case Json::value_t::string: return !v.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object: return !v.empty();
    default: return true;
  }
}

namespace {
// Python float() of a text: surrounding white space, an optional sign, digits with an optional
// fraction and exponent, or inf/infinity/nan in any case.
double parse_number_text(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  std::string t = s.substr(b, e - b);
  std::string low;
  for (char c : t) low += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string body = low;
  double sign = 1.0;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    sign = body[0] == '-' ? -1.0 : 1.0;
    body = body.substr(1);
  }
  if (body == "inf" || body == "infinity") return sign * HUGE_VAL;
  if (body == "nan") return std::nan("");
  bool ok = !body.empty();
  bool digits = false, dot = false, exp = false;
  for (std::size_t i = 0; ok && i < body.size(); ++i) {
    char c = body[i];
    if (c >= '0' && c <= '9') digits = true;
    else if (c == '.' && !dot && !exp) dot = true;
    else if (c == 'e' && digits && !exp) {
      exp = true;
      digits = false;
      if (i + 1 < body.size() && (body[i + 1] == '+' || body[i + 1] == '-')) ++i;
    } else ok = false;
  }
  if (!ok || !digits) throw ValueError("could not convert text to a number: '" + s + "'");
  return std::strtod(t.c_str(), nullptr);
}
}  // namespace

double to_number(const Json& v) {
  switch (v.type()) {
    case Json::value_t::boolean: return v.get<bool>() ? 1.0 : 0.0;
    case Json::value_t::number_integer: return static_cast<double>(v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return static_cast<double>(v.get<std::uint64_t>());
    case Json::value_t::number_float: return v.get<double>();
    case Json::value_t::string: return parse_number_text(v.get_ref<const std::string&>());
    default: throw TypeError("expected a number, got " + shape(v));
  }
}

std::string repr_double(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  if (v == 0.0) return std::signbit(v) ? "-0.0" : "0.0";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  // sci: [-]d[.ddd]e(+|-)XX
  bool neg = sci[0] == '-';
  if (neg) sci.erase(0, 1);
  auto epos = sci.find('e');
  std::string mant = sci.substr(0, epos);
  int exp = std::atoi(sci.c_str() + epos + 1);
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  std::string out;
  if (exp >= -4 && exp < 16) {
    int point = exp + 1;  // digits before the decimal point
    if (point <= 0) {
      out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
      out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
    } else {
      out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
  } else {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char eb[16];
    std::snprintf(eb, sizeof eb, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    out += eb;
  }
  return neg ? "-" + out : out;
}

// ---------------------------------------------------------------- construction

Gen::Gen(const Json& ir_, std::string mode_, bool use_params_, Json uv_bias_)
    : ir(ir_), uv_bias(std::move(uv_bias_)), mode(std::move(mode_)), use_params(use_params_) {
  const Json& list = at(ir, "nodes");
  if (!list.is_array()) throw TypeError("'nodes' must be a list");
  for (const Json& n : list) {
    const Json& id = at(n, "id");
    if (!id.is_string()) throw TypeError("node id must be a text, got " + id.dump());
    nodes[id.get<std::string>()] = &n;
  }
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

const Json& Gen::node_at(const std::string& nid) const {
  auto it = nodes.find(nid);
  if (it == nodes.end()) throw KeyError("the tree has no node '" + nid + "'");
  return *it->second;
}

// ---------------------------------------------------------------- statements

std::string Gen::tmp(std::string_view prefix) {
  ++k;
  return std::string(prefix) + std::to_string(k);
}

void Gen::emit(std::string_view line) {
  std::string s = "  ";
  s += line;
  lines.push_back(std::move(s));
}

std::string Gen::var(std::string_view hl_type, std::string_view expr, std::string_view prefix) {
  std::string name = tmp(prefix);
  std::string line = hl_type == "closure" ? std::string("KVXClosure") : std::string(hl_type);
  line += ' ';
  line += name;
  line += " = ";
  line += expr;
  line += ';';
  emit(line);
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

}  // namespace corvane_shader
