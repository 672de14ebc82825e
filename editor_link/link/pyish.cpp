/*
 * Gives message values the truth and text rules of the peer's scripting language, and rounds
 * numbers to decimals through their printed form.
 */
#include "editor_link/link/pyish.hpp"

#include <nlohmann/json.hpp>

#include "common/codec.hpp"

namespace corvane_editor::pyish {

bool truthy(const corvane::Json& v) {
  switch (v.type()) {
    case corvane::Json::value_t::null: return false;
    case corvane::Json::value_t::boolean: return v.get<bool>();
    case corvane::Json::value_t::number_integer: return v.get<long long>() != 0;
    case corvane::Json::value_t::number_unsigned: return v.get<unsigned long long>() != 0;
    case corvane::Json::value_t::number_float: return v.get<double>() != 0.0;
    case corvane::Json::value_t::string: return !v.get_ref<const std::string&>().empty();
    case corvane::Json::value_t::array:
    case corvane::Json::value_t::object: return !v.empty();
    // Any other value type, such as binary, counts as true.
    default: return true;
  }
}

std::string str(const corvane::Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "None";
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  // Numbers, arrays and objects take the codec's encoded text.
  return corvane::encode(v);
}

}  // namespace corvane_editor::pyish

#include <cstdio>
#include <cstdlib>

namespace corvane_editor::pyish {
double round_to(double x, int n) {
  char buf[64];
  // printf rounds the exact stored double, so 2.675 (stored just below) prints as "2.67"; strtod
  // reads the text back.
  std::snprintf(buf, sizeof buf, "%.*f", n, x);
  double r = std::strtod(buf, nullptr);
  // -0.0 also compares equal to 0, so round_to(-0.001, 2) reads "-0.00" back as -0.0 and returns
  // +0.0.
  return r == 0 ? 0.0 : r;
}
}  // namespace corvane_editor::pyish
