/*
 * Gives JSON values the peer's Python behaviour: repr and str text, type names, truthiness,
 * float() and int() conversion, and equality. repr_into walks a value recursively and hands both
 * strings and object keys to repr_str_into, which picks the quote and escapes characters. Numeric
 * equality treats booleans, signed, unsigned and floating numbers as one family and compares them
 * exactly, never converting one side lossily. deep_equal builds on that for arrays and objects.
 * parse_int and to_int reproduce the whitespace handling and error messages of Python's int().
 */
#include "common/pyvalue.hpp"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/pyfloat.hpp"
#include "common/utf8.hpp"

namespace corvane {
namespace {

using VT = Json::value_t;

// Characters the peer's repr() shows as escapes (control, format, separator and surrogate
// code points; the common ones, not the whole Unicode table).
bool repr_escaped(unsigned cp) {
  return cp < 0x20 || (cp >= 0x7f && cp <= 0xa0) || cp == 0xad || (cp >= 0xd800 && cp <= 0xdfff) ||
         (cp >= 0x2000 && cp <= 0x200f) || (cp >= 0x2028 && cp <= 0x202f) || (cp >= 0x205f && cp <= 0x206f) ||
         cp == 0x1680 || cp == 0x3000 || cp == 0xfeff || (cp >= 0xfff9 && cp <= 0xfffb) ||
         (cp >= 0xe000 && cp <= 0xf8ff) || cp > 0xeffff;
}

void repr_into(std::string& out, const Json& v);

// Uses double quotes only when the text holds a single quote and no double quote, so it's comes
// out as "it's". Otherwise it uses single quotes and escapes any single quote inside.
void repr_str_into(std::string& out, std::string_view s) {
  bool has_single = s.find('\'') != std::string_view::npos;
  bool has_double = s.find('"') != std::string_view::npos;
  char q = has_single && !has_double ? '"' : '\'';
  out += q;
  static const char* hex = "0123456789abcdef";
  for (size_t i = 0; i < s.size();) {
    unsigned cp = utf8::next_cp(s, i);
    // Only the chosen quote and the backslash get a backslash; the other quote character is
    // written as is.
    if (cp == unsigned(q) || cp == '\\') {
      out += '\\';
      out += char(cp);
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (repr_escaped(cp)) {
      int digits = cp <= 0xff ? 2 : cp <= 0xffff ? 4 : 8;
      out += '\\';
      out += digits == 2 ? 'x' : digits == 4 ? 'u' : 'U';
      for (int k = digits - 1; k >= 0; --k) out += hex[(cp >> (4 * k)) & 0xf];
    } else {
      utf8::append(out, cp);
    }
  }
  out += q;
}

// Nested values recurse. Object keys go through repr_str_into, giving {'a': 1}, and members are
// written in the object's iteration order.
void repr_into(std::string& out, const Json& v) {
  switch (v.type()) {
    case VT::null:
      out += "None";
      break;
    case VT::boolean:
      out += v.get<bool>() ? "True" : "False";
      break;
    case VT::number_integer:
      out += std::to_string(v.get<std::int64_t>());
      break;
    case VT::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      break;
    case VT::number_float:
      append_float_repr(out, v.get<double>());
      break;
    case VT::string:
      repr_str_into(out, v.get_ref<const std::string&>());
      break;
    case VT::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ", ";
        first = false;
        repr_into(out, e);
      }
      out += ']';
      break;
    }
    case VT::object: {
      out += '{';
      bool first = true;
      for (const auto& [k, e] : v.items()) {
        if (!first) out += ", ";
        first = false;
        repr_str_into(out, k);
        out += ": ";
        repr_into(out, e);
      }
      out += '}';
      break;
    }
    case VT::binary:
      // Binary content is not shown; every binary value prints as b''.
      out += "b''";
      break;
    case VT::discarded:
      out += "<discarded>";
      break;
  }
}

// Booleans count as numbers, so True equals 1 in deep_equal.
bool is_number(const Json& v) {
  return v.is_number() || v.is_boolean();
}

// Exact comparison of an integer with a double, as the peer compares int and float.
bool int_eq_double(std::int64_t i, double d) {
  // The range check comes first so the cast below is defined. NaN fails it, because every
  // comparison with NaN is false. -2^63 is included and 2^63 excluded, and both are exact doubles.
  // For example, INT64_MAX against 9223372036854775808.0 is unequal, although converting the
  // integer would round to that double.
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
  if (std::trunc(d) != d) return false;
  return static_cast<std::int64_t>(d) == i;
}
bool uint_eq_double(std::uint64_t u, double d) {
  // Same checks for the unsigned range 0 to 2^64; no negative double can match.
  if (!(d >= 0 && d < 18446744073709551616.0)) return false;
  if (std::trunc(d) != d) return false;
  return static_cast<std::uint64_t>(d) == u;
}

bool numbers_equal(const Json& a, const Json& b) {
  // Kinds are 2 for floating, 1 for unsigned, and 0 for signed integers and booleans, which as_int
  // reads as 0 or 1.
  auto kind = [](const Json& v) { return v.is_number_float() ? 2 : v.is_number_unsigned() ? 1 : 0; };
  auto as_int = [](const Json& v) -> std::int64_t {
    return v.is_boolean() ? (v.get<bool>() ? 1 : 0) : v.get<std::int64_t>();
  };
  int ka = kind(a), kb = kind(b);
  // Two doubles compare as doubles, so NaN never equals NaN.
  if (ka == 2 && kb == 2) return a.get<double>() == b.get<double>();
  if (ka == 2 || kb == 2) {
    const Json& f = ka == 2 ? a : b;
    const Json& o = ka == 2 ? b : a;
    double d = f.get<double>();
    return kind(o) == 1 ? uint_eq_double(o.get<std::uint64_t>(), d) : int_eq_double(as_int(o), d);
  }
  if (ka == 1 && kb == 1) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
  if (ka == 1 || kb == 1) {
    const Json& u = ka == 1 ? a : b;
    const Json& o = ka == 1 ? b : a;
    std::int64_t i = as_int(o);
    // A negative signed value never equals an unsigned one; otherwise both compare as uint64.
    return i >= 0 && static_cast<std::uint64_t>(i) == u.get<std::uint64_t>();
  }
  return as_int(a) == as_int(b);
}

[[noreturn]] void int_literal_error(std::string_view text) {
  throw Error("invalid literal for int() with base 10: " + repr_str(text));
}

// Accepts surrounding whitespace, one sign, and digits with single underscores between digits: "
// -1_000 " gives -1000. "1__0", "_1", "1_" and a sign alone throw the int() literal error.
long long parse_int(std::string_view text) {
  std::string_view s = strip_space(text);
  std::string digits;
  size_t i = 0;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    // Only '-' is kept, because from_chars reads a leading minus but not a plus.
    if (s[0] == '-') digits += '-';
    i = 1;
  }
  size_t first = digits.size();
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c == '_' && digits.size() > first && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') {
      continue;
    } else {
      int_literal_error(text);
    }
  }
  if (digits.size() == first) int_literal_error(text);
  long long out = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  // Digits that overflow long long, such as twenty nines, give this range error instead of the
  // literal error.
  if (r.ec != std::errc()) throw Error("int() of " + repr_str(text) + ": value out of range");
  return out;
}

}  // namespace

std::string repr_str(std::string_view s) {
  std::string out;
  repr_str_into(out, s);
  return out;
}

std::string py_repr(const Json& v) {
  std::string out;
  repr_into(out, v);
  return out;
}

std::string py_str(const Json& v) {
  // Only a top-level string is unquoted; strings inside arrays or objects still show as their
  // repr.
  if (v.is_string()) return v.get<std::string>();
  return py_repr(v);
}

const char* py_type_name(const Json& v) {
  switch (v.type()) {
    case VT::null:
      return "NoneType";
    case VT::boolean:
      return "bool";
    case VT::number_integer:
    case VT::number_unsigned:
      return "int";
    case VT::number_float:
      return "float";
    case VT::string:
      return "str";
    case VT::array:
      return "list";
    case VT::object:
      return "dict";
    case VT::binary:
      return "bytes";
    case VT::discarded:
      break;
  }
  // Reached only for discarded values.
  return "object";
}

bool truthy(const Json& v) {
  switch (v.type()) {
    case VT::null:
    case VT::discarded:
      return false;
    case VT::boolean:
      return v.get<bool>();
    case VT::number_integer:
      return v.get<std::int64_t>() != 0;
    case VT::number_unsigned:
      return v.get<std::uint64_t>() != 0;
    case VT::number_float:
      return v.get<double>() != 0.0;  // NaN compares unequal, so it is true
    case VT::string:
      return !v.get_ref<const std::string&>().empty();
    case VT::array:
    case VT::object:
      // Empty arrays and objects are false, like an empty list or dict.
      return !v.empty();
    case VT::binary:
      return !v.get_binary().empty();
  }
  return false;
}

double to_float(const Json& v) {
  switch (v.type()) {
    case VT::boolean:
      return v.get<bool>() ? 1.0 : 0.0;
    case VT::number_integer:
      // Integers above 2^53 in magnitude may round to the nearest double.
      return static_cast<double>(v.get<std::int64_t>());
    case VT::number_unsigned:
      return static_cast<double>(v.get<std::uint64_t>());
    case VT::number_float:
      return v.get<double>();
    case VT::string:
      // Strings follow parse_float's float() rules, which include surrounding whitespace,
      // underscores, inf and nan.
      return parse_float(v.get_ref<const std::string&>());
    default:
      throw Error(std::string("float() argument must be a string or a real number, not '") + py_type_name(v) + "'");
  }
}

long long to_int(const Json& v) {
  switch (v.type()) {
    case VT::boolean:
      return v.get<bool>() ? 1 : 0;
    case VT::number_integer:
      return v.get<std::int64_t>();
    case VT::number_unsigned: {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX)) throw Error("int() of " + std::to_string(u) + ": value out of range");
      return static_cast<long long>(u);
    }
    case VT::number_float: {
      double d = v.get<double>();
      if (std::isnan(d)) throw Error("cannot convert float NaN to integer");
      if (std::isinf(d)) throw Error("cannot convert float infinity to integer");
      // Truncation toward zero happens before the range check, so -2.9 gives -2. A value like
      // 9.3e18 is refused, with its truncated repr in the message.
      d = std::trunc(d);
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        throw Error("int() of " + float_repr(d) + ": value out of range");
      return static_cast<long long>(d);
    }
    case VT::string:
      // Text such as "3.5" is refused, because parse_int takes only digits.
      return parse_int(v.get_ref<const std::string&>());
    default:
      throw Error(std::string("int() argument must be a string, a bytes-like object or a real number, not '") +
                  py_type_name(v) + "'");
  }
}

bool deep_equal(const Json& a, const Json& b) {
  // Numbers are compared across kinds before the type test, so 1, 1.0 and True are all equal. A
  // number against a non-number falls through to the type test and is unequal.
  if (is_number(a) && is_number(b)) return numbers_equal(a, b);
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case VT::array: {
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i)
        if (!deep_equal(a[i], b[i])) return false;
      return true;
    }
    case VT::object: {
      // Sizes are equal and keys within an object are unique, so finding every key of a in b means
      // both hold the same keys.
      if (a.size() != b.size()) return false;
      // Members usually come in the same order: try the same position first.
      const auto& ob = b.get_ref<const Json::object_t&>();
      size_t i = 0;
      for (const auto& [k, av] : a.get_ref<const Json::object_t&>()) {
        const Json* bv = nullptr;
        // When keys line up position by position, this skips the lookup. Any mismatch falls back
        // to find, so member order never changes the result.
        if (i < ob.size() && (ob.begin() + i)->first == k) {
          bv = &(ob.begin() + i)->second;
        } else {
          auto it = ob.find(k);
          if (it == ob.end()) return false;
          bv = &it->second;
        }
        if (!deep_equal(av, *bv)) return false;
        ++i;
      }
      return true;
    }
    case VT::string:
      // Strings compare byte by byte, with no Unicode normalization.
      return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case VT::null:
      return true;
    case VT::binary:
      return a.get_binary() == b.get_binary();
    // Every other type has been handled above, so only two discarded values arrive here, and they
    // compare unequal.
    default:
      return false;
  }
}

}  // namespace corvane
