#pragma once
// The peer's "%" operator on texts: fill("Ostrel: move %s", {label}), fill("%d:%08x", {n, crc}).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/json.hpp"

namespace corvane {

// One argument of fill(): a JSON value, a text, a whole number, a float or a boolean.
class FillArg {
 public:
  enum class Kind { json, text, sint, uint, real, boolean };

  FillArg(const Json& v) : kind_(Kind::json), json_(&v) {}
  FillArg(std::string_view s) : kind_(Kind::text), text_(s) {}
  FillArg(const char* s) : kind_(Kind::text), text_(s) {}
  FillArg(const std::string& s) : kind_(Kind::text), text_(s) {}
  FillArg(bool b) : kind_(Kind::boolean), i_(b) {}
  FillArg(double d) : kind_(Kind::real), d_(d) {}
  FillArg(float d) : kind_(Kind::real), d_(d) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_signed_v<T>, int> = 0>
  FillArg(T v) : kind_(Kind::sint), i_(v) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_unsigned_v<T>, int> = 0>
  FillArg(T v) : kind_(Kind::uint), u_(v) {}

  Kind kind() const { return kind_; }
  const Json& json() const { return *json_; }
  std::string_view text() const { return text_; }
  std::int64_t sint() const { return i_; }
  std::uint64_t uint() const { return u_; }
  double real() const { return d_; }

 private:
  Kind kind_;
  const Json* json_ = nullptr;
  std::string_view text_;
  std::int64_t i_ = 0;
  std::uint64_t u_ = 0;
  double d_ = 0;
};

// format % (args...): conversions s r a d i u x X o f F e E g G c and %%, with the flags
// "-+ #0", a width and a precision (either may be "*"). Mismatched arguments and wrong types
// throw Error with the peer's message ("not enough arguments for format string", "%d format: a
// real number is required, not str", ...).
std::string fill(std::string_view format, std::initializer_list<FillArg> args);

// format % value, where a JSON array stands for a tuple of arguments and anything else for the
// one argument.
std::string fill_json(std::string_view format, const Json& value);

}  // namespace corvane
