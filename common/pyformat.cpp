/*
 * Implements the peer's printf-style "%" formatting over an array of FillArg values. fill_impl
 * scans the format once and parses each specifier's flags, width, precision and conversion into a
 * Spec. It takes arguments strictly left to right; a "*" width or precision takes its own argument
 * before the value. convert turns each value into a sign and a body through whole_of, real_of or
 * str_of, and pad lays them out to a width counted in code points. fill and fill_json differ only
 * in how they build the argument array, and both throw unless every argument is used exactly once.
 */
#include "common/pyformat.hpp"

#include <cmath>
#include <cstdio>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <vector>

#include "common/error.hpp"
#include "common/pyfloat.hpp"
#include "common/pyvalue.hpp"
#include "common/utf8.hpp"

namespace corvane {
namespace {

// Width and precision stay -1 when the specifier gives none. pad treats any width not above zero
// as no padding, and the float branch turns a missing precision into 6.
struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = -1, prec = -1;
  char conv = 's';
};

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx), so "é" (two bytes) counts as
// one. Widths and the one-character check of %c rely on this count.
size_t cp_count(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xc0) != 0x80;
  return n;
}

// Width padding of a converted field; sign and prefix stay in front of zero padding.
void pad(std::string& out, const Spec& sp, std::string_view sign, std::string_view body, bool numeric) {
  size_t len = cp_count(sign) + cp_count(body);
  size_t w = sp.width > 0 ? size_t(sp.width) : 0;
  if (len >= w) {
    out += sign;
    out += body;
  } else if (sp.left) {
    out += sign;
    out += body;
    out.append(w - len, ' ');
  } else if (sp.zero && numeric) {
    out += sign;
    out.append(w - len, '0');
    out += body;
  } else {
    out.append(w - len, ' ');
    out += sign;
    out += body;
  }
}

// A "+" flag wins over a " " flag; both only mark non-negative values.
std::string_view sign_of(bool neg, const Spec& sp) { return neg ? "-" : sp.plus ? "+" : sp.space ? " " : ""; }

// A whole-number argument as sign and magnitude.
struct Whole {
  bool neg = false;
  std::uint64_t mag = 0;
};

// Only d, i and u accept floats. Every other conversion, including the 'x' that %c and "*" pass
// in, rejects floats with the "an integer is required" message.
Whole whole_of(const FillArg& a, char conv) {
  auto type_err = [&](const char* tname) -> Whole {
    if (conv == 'd' || conv == 'i' || conv == 'u')
      throw Error(fmt::format("%{} format: a real number is required, not {}", conv, tname));
    throw Error(fmt::format("%{} format: an integer is required, not {}", conv, tname));
  };
  auto from_double = [&](double d) -> Whole {
    if (conv != 'd' && conv != 'i' && conv != 'u') return type_err("float");
    if (std::isnan(d)) throw Error("cannot convert float NaN to integer");
    if (std::isinf(d)) throw Error("cannot convert float infinity to integer");
    // Truncates toward zero before the range check, so -3.7 becomes negative with magnitude 3. The
    // check against 2^64 keeps the cast below defined.
    d = std::trunc(d);
    if (!(std::fabs(d) < 18446744073709551616.0)) throw Error("%d format: value out of range");
    return {d < 0, static_cast<std::uint64_t>(std::fabs(d))};
  };
  auto from_sint = [](std::int64_t i) -> Whole {
    // Negating in unsigned arithmetic keeps INT64_MIN defined: its magnitude, 9223372036854775808,
    // does not fit an int64.
    return {i < 0, i < 0 ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i)};
  };
  switch (a.kind()) {
    case FillArg::Kind::sint:
    // A bool FillArg stores 0 or 1 in its signed field, so it formats as that number.
    case FillArg::Kind::boolean:
      return from_sint(a.sint());
    case FillArg::Kind::uint:
      return {false, a.uint()};
    case FillArg::Kind::real:
      return from_double(a.real());
    case FillArg::Kind::text:
      return type_err("str");
    case FillArg::Kind::json: {
      const Json& j = a.json();
      if (j.is_boolean()) return {false, j.get<bool>() ? 1u : 0u};
      if (j.is_number_unsigned()) return {false, j.get<std::uint64_t>()};
      if (j.is_number_integer()) return from_sint(j.get<std::int64_t>());
      if (j.is_number_float()) return from_double(j.get<double>());
      return type_err(py_type_name(j));
    }
  }
  return {};
}

// The float conversions accept every integer kind and booleans by converting them to double;
// integers above 2^53 in magnitude may round.
double real_of(const FillArg& a) {
  switch (a.kind()) {
    case FillArg::Kind::sint:
    case FillArg::Kind::boolean:
      return static_cast<double>(a.sint());
    case FillArg::Kind::uint:
      return static_cast<double>(a.uint());
    case FillArg::Kind::real:
      return a.real();
    case FillArg::Kind::text:
      throw Error("must be real number, not str");
    case FillArg::Kind::json: {
      const Json& j = a.json();
      if (j.is_number() || j.is_boolean()) return to_float(j);
      throw Error(fmt::format("must be real number, not {}", py_type_name(j)));
    }
  }
  return 0;
}

// 'r' and 'a' both produce repr here. Texts are quoted only in that case, while JSON values go
// through py_repr or py_str.
std::string str_of(const FillArg& a, bool repr) {
  switch (a.kind()) {
    case FillArg::Kind::text:
      return repr ? repr_str(a.text()) : std::string(a.text());
    case FillArg::Kind::sint:
      return std::to_string(a.sint());
    case FillArg::Kind::uint:
      return std::to_string(a.uint());
    case FillArg::Kind::boolean:
      return a.sint() ? "True" : "False";
    case FillArg::Kind::real:
      return float_repr(a.real());
    case FillArg::Kind::json:
      return repr ? py_repr(a.json()) : py_str(a.json());
  }
  return {};
}

void convert(std::string& out, const Spec& sp, const FillArg& a) {
  switch (sp.conv) {
    case 's':
    case 'r':
    case 'a': {
      std::string s = str_of(a, sp.conv != 's');
      if (sp.prec >= 0) {
        // Cut after prec characters, not bytes.
        size_t i = 0, n = 0;
        // Stops after prec code points, so %.2s of "héllo" keeps "hé", which is three bytes.
        while (i < s.size() && n < size_t(sp.prec)) {
          utf8::next_cp(s, i);
          ++n;
        }
        s.resize(i);
      }
      pad(out, sp, "", s, false);
      return;
    }
    case 'c': {
      std::string s;
      // A string of exactly one code point is used as is. A number is taken as a code point in
      // 0..0x10FFFF; floats are already refused by whole_of on its 'x' path.
      if (a.kind() == FillArg::Kind::text || (a.kind() == FillArg::Kind::json && a.json().is_string())) {
        s = a.kind() == FillArg::Kind::text ? std::string(a.text()) : a.json().get<std::string>();
        if (cp_count(s) != 1) throw Error("%c requires int or char");
      } else {
        Whole w = whole_of(a, 'x');
        if (w.neg || w.mag > 0x10ffff) throw Error("%c arg not in range(0x110000)");
        utf8::append(s, unsigned(w.mag));
      }
      pad(out, sp, "", s, false);
      return;
    }
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
      Whole w = whole_of(a, sp.conv);
      std::string digits = sp.conv == 'x'   ? fmt::format("{:x}", w.mag)
                           : sp.conv == 'X' ? fmt::format("{:X}", w.mag)
                           : sp.conv == 'o' ? fmt::format("{:o}", w.mag)
                                            : fmt::format("{}", w.mag);
      // Precision is a minimum digit count applied before any width padding: %.5d of 42 gives
      // "00042".
      if (sp.prec > 0 && digits.size() < size_t(sp.prec)) digits.insert(0, size_t(sp.prec) - digits.size(), '0');
      std::string sign(sign_of(w.neg, sp));
      // The 0o/0x/0X prefix is appended to the sign so that zero padding lands after it: %#08x of
      // 255 gives "0x0000ff".
      if (sp.alt && sp.conv != 'd' && sp.conv != 'i' && sp.conv != 'u') sign += sp.conv == 'o' ? "0o" : sp.conv == 'x' ? "0x" : "0X";
      pad(out, sp, sign, digits, true);
      return;
    }
    default: {  // f F e E g G
      double d = real_of(a);
      bool upper = sp.conv == 'F' || sp.conv == 'E' || sp.conv == 'G';
      std::string body;
      if (std::isnan(d)) {
        body = upper ? "NAN" : "nan";
      } else if (std::isinf(d)) {
        body = upper ? "INF" : "inf";
      } else {
        char f[16];
        // Builds a C format such as "%#.3e" from the alt flag, the precision and the conversion.
        // Only the magnitude is formatted, so the sign can go in front of any zero padding.
        std::snprintf(f, sizeof f, "%%%s.%d%c", sp.alt ? "#" : "", sp.prec < 0 ? 6 : sp.prec, sp.conv);
        // The first call, with a null buffer, only measures. The string is then sized one byte
        // larger for the terminator that snprintf writes, and trimmed afterwards.
        int n = std::snprintf(nullptr, 0, f, std::fabs(d));
        body.resize(size_t(n) + 1);
        std::snprintf(body.data(), body.size(), f, std::fabs(d));
        body.resize(size_t(n));
      }
      // signbit makes -0.0 print as "-0.000000"; NaN never gets a minus sign.
      pad(out, sp, sign_of(std::signbit(d) && !std::isnan(d), sp), body, true);
      return;
    }
  }
}

std::string fill_impl(std::string_view format, const FillArg* args, size_t nargs) {
  std::string out;
  out.reserve(format.size() + 16 * nargs);
  size_t next = 0;
  auto take = [&]() -> const FillArg& {
    if (next >= nargs) throw Error("not enough arguments for format string");
    return args[next++];
  };
  // whole_of throws first for floats and texts. The check after it still refuses a JSON boolean,
  // which whole_of accepted.
  auto star = [&]() -> int {
    const FillArg& a = take();
    Whole w = whole_of(a, 'x');
    if (a.kind() == FillArg::Kind::real || (a.kind() == FillArg::Kind::json && !a.json().is_number_integer()))
      throw Error("* wants int");
    return w.neg ? -int(w.mag) : int(w.mag);
  };
  for (size_t i = 0; i < format.size();) {
    size_t pct = format.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, pct - i));
    i = pct + 1;
    auto at_end = [&] {
      if (i >= format.size()) throw Error("incomplete format");
    };
    at_end();
    // "%%" emits one percent sign and uses no argument.
    if (format[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    Spec sp;
    // Flags may repeat and may come in any order.
    for (; i < format.size(); ++i) {
      char c = format[i];
      if (c == '-') sp.left = true;
      else if (c == '+') sp.plus = true;
      else if (c == ' ') sp.space = true;
      else if (c == '#') sp.alt = true;
      else if (c == '0') sp.zero = true;
      else break;
    }
    at_end();
    if (format[i] == '*') {
      sp.width = star();
      // A negative "*" width means left alignment with its magnitude, as in C printf.
      if (sp.width < 0) {
        sp.left = true;
        sp.width = -sp.width;
      }
      ++i;
    } else {
      // The first digit replaces the -1 that marks a missing width.
      for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i)
        sp.width = (sp.width < 0 ? 0 : sp.width) * 10 + (format[i] - '0');
    }
    at_end();
    if (format[i] == '.') {
      ++i;
      // A bare "." means precision 0, so "%.f" prints no decimals. A negative "*" precision is
      // clamped to 0.
      sp.prec = 0;
      at_end();
      if (format[i] == '*') {
        sp.prec = std::max(0, star());
        ++i;
      } else {
        for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i) sp.prec = sp.prec * 10 + (format[i] - '0');
      }
    }
    while (i < format.size() && (format[i] == 'h' || format[i] == 'l' || format[i] == 'L')) ++i;
    at_end();
    sp.conv = format[i];
    // Only these conversions are known. The index in the error message is the position of the
    // offending character within format.
    static constexpr std::string_view kConvs = "sradiuxXofFeEgGc";
    if (kConvs.find(sp.conv) == std::string_view::npos)
      throw Error(fmt::format("unsupported format character '{}' (0x{:x}) at index {}", sp.conv,
                              static_cast<unsigned char>(sp.conv), i));
    ++i;
    // The value argument comes after any "*" arguments this specifier already took.
    convert(out, sp, take());
  }
  if (next < nargs) throw Error("not all arguments converted during string formatting");
  return out;
}

}  // namespace

// An initializer_list keeps its elements contiguous, so its begin and size serve as the argument
// array. FillArg holds pointers and views; these stay valid for the call, since the arguments live
// to the end of the full expression.
std::string fill(std::string_view format, std::initializer_list<FillArg> args) {
  return fill_impl(format, args.begin(), args.size());
}

std::string fill_json(std::string_view format, const Json& value) {
  std::vector<FillArg> args;
  if (value.is_array()) {
    args.reserve(value.size());
    // Each array element becomes its own argument, so an array cannot act as a single %s argument:
    // "%s" with a two-element array throws "not all arguments converted".
    for (const Json& e : value) args.emplace_back(e);
  } else {
    args.emplace_back(value);
  }
  return fill_impl(format, args.data(), args.size());
}

}  // namespace corvane
