#include "common/pyfloat.hpp"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "common/error.hpp"
#include "common/pyvalue.hpp"

namespace corvane {
namespace {

// Writes the repr of a finite double into out (at least 32 bytes); returns the end.
char* repr_finite(char* out, double v) {
  char sci[40];
  auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  const char* p = sci;
  const char* end = res.ptr;
  char* o = out;
  if (*p == '-') *o++ = *p++;
  // Digits of the mantissa without the point, and the decimal exponent of the first one.
  char digits[24];
  int nd = 0;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') digits[nd++] = *p;
  int exp = 0;
  if (p < end) {
    ++p;  // 'e'
    bool neg = *p == '-';
    ++p;  // sign
    for (; p < end; ++p) exp = exp * 10 + (*p - '0');
    if (neg) exp = -exp;
  }
  const int decpt = exp + 1;  // value = 0.DIGITS * 10^decpt
  if (decpt > -4 && decpt <= 16) {
    if (decpt <= 0) {
      *o++ = '0';
      *o++ = '.';
      for (int i = 0; i < -decpt; ++i) *o++ = '0';
      std::memcpy(o, digits, nd);
      o += nd;
    } else if (decpt >= nd) {
      std::memcpy(o, digits, nd);
      o += nd;
      for (int i = nd; i < decpt; ++i) *o++ = '0';
      *o++ = '.';
      *o++ = '0';
    } else {
      std::memcpy(o, digits, decpt);
      o += decpt;
      *o++ = '.';
      std::memcpy(o, digits + decpt, nd - decpt);
      o += nd - decpt;
    }
    return o;
  }
  *o++ = digits[0];
  if (nd > 1) {
    *o++ = '.';
    std::memcpy(o, digits + 1, nd - 1);
    o += nd - 1;
  }
  *o++ = 'e';
  *o++ = exp < 0 ? '-' : '+';
  int a = exp < 0 ? -exp : exp;
  if (a >= 100) *o++ = char('0' + a / 100);
  *o++ = char('0' + a / 10 % 10);
  *o++ = char('0' + a % 10);
  return o;
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// strtod in the "C" locale whatever the process locale is.
double strtod_c(const char* s, char** end) {
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return strtod_l(s, end, c_locale);
}

bool is_space_ascii(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); }

// Length of a Unicode whitespace character (as Python's str.strip() knows them) at the start
// of s, or 0.
size_t space_len_front(std::string_view s) {
  if (s.empty()) return 0;
  auto u = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  if (is_space_ascii(u(0))) return 1;
  if (s.size() >= 2 && u(0) == 0xc2 && (u(1) == 0x85 || u(1) == 0xa0)) return 2;
  if (s.size() >= 3) {
    unsigned cp = ((u(0) & 0x0f) << 12) | ((u(1) & 0x3f) << 6) | (u(2) & 0x3f);
    if ((u(0) & 0xf0) == 0xe0 && (u(1) & 0xc0) == 0x80 && (u(2) & 0xc0) == 0x80 &&
        (cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 || cp == 0x202f ||
         cp == 0x205f || cp == 0x3000))
      return 3;
  }
  return 0;
}

size_t space_len_back(std::string_view s) {
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    std::string_view tail = s.substr(s.size() - n);
    if (space_len_front(tail) == n) return n;
  }
  return 0;
}

bool iequals(std::string_view a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// Copies a run of digits with single underscores between them; false on a misplaced underscore
// or no digit at all.
bool take_digits(std::string_view s, size_t& i, std::string& out) {
  size_t start = out.size();
  while (i < s.size()) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      out += c;
      ++i;
    } else if (c == '_' && out.size() > start && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') {
      ++i;
    } else {
      break;
    }
  }
  return out.size() > start;
}

}  // namespace

char* write_float_repr(char* out, double v) { return repr_finite(out, v); }

std::string_view strip_space(std::string_view s) {
  while (size_t k = space_len_front(s)) s.remove_prefix(k);
  while (size_t k = space_len_back(s)) s.remove_suffix(k);
  return s;
}

void append_float_repr(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "nan";
  } else if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
  } else {
    char buf[40];
    out.append(buf, repr_finite(buf, v));
  }
}

std::string float_repr(double v) {
  std::string s;
  append_float_repr(s, v);
  return s;
}

double round_to(double v, int n) {
  if (n < 0) throw Error("round_to: negative number of decimals");
  if (!std::isfinite(v)) return v;
  // Fast path: rounding is monotonic and every half-integer below 2^52 is a double, so the
  // computed x = v*10^n never crosses a halfway point that the exact product has not crossed;
  // unless x lands on one, rounding x gives the integer nearest to the exact product. That
  // exact integer over an exact power of ten divides to the nearest double, as reading the
  // decimal back would.
  if (n <= 22) {
    const double p = kPow10[n];
    const double x = v * p;
    if (std::fabs(x) < 4503599627370496.0) {  // 2^52
      const double r = std::nearbyint(x);
      if (std::fabs(x - r) != 0.5) {
        const double res = r / p;
        return res == 0 ? 0.0 : res;
      }
    }
  }
  if (n > 340) return v == 0 ? 0.0 : v;  // every double already has fewer decimals
  // Exact method: correctly rounded fixed notation read back.
  char buf[720];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, n);
  if (res.ec != std::errc()) throw Error("round_to: value too long to print");
  double out = 0;
  auto back = std::from_chars(buf, res.ptr, out);
  if (back.ec != std::errc()) {
    *res.ptr = 0;
    out = strtod_c(buf, nullptr);
  }
  return out == 0 ? 0.0 : out;
}

double parse_float(std::string_view text) {
  auto fail = [&]() -> double { throw Error("could not convert string to float: " + repr_str(text)); };
  std::string_view s = strip_space(text);
  if (s.empty()) fail();
  bool neg = false;
  size_t i = 0;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
  }
  std::string_view word = s.substr(i);
  if (iequals(word, "inf") || iequals(word, "infinity")) return neg ? -HUGE_VAL : HUGE_VAL;
  if (iequals(word, "nan")) return neg ? -std::nan("") : std::nan("");
  std::string num;
  num.reserve(s.size() + 2);
  if (neg) num += '-';
  bool int_digits = take_digits(s, i, num);
  bool frac_digits = false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    num += '.';
    frac_digits = take_digits(s, i, num);
  }
  if (!int_digits && !frac_digits) fail();
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    num += 'e';
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) num += s[i++];
    if (!take_digits(s, i, num)) fail();
  }
  if (i != s.size()) fail();
  return strtod_c(num.c_str(), nullptr);
}

}  // namespace corvane
