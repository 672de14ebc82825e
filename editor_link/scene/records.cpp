/*
 * Checks numbers in incoming records: has tests for a key, finite_number reads one value strictly,
 * and require_finite checks a set of optional keys in one pass.
 */
#include "editor_link/scene/records.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "common/error.hpp"

namespace corvane_editor {

// A record that is not a map has no keys, so this is false for it rather than raising.
bool has(const corvane::Json& p, const char* key) { return p.is_object() && p.contains(key); }

double finite_number(const corvane::Json& p, const char* key) {
  // A missing key makes at raise nlohmann's out_of_range, not corvane::Error.
  const corvane::Json& v = p.at(key);
  if (!v.is_number()) throw corvane::Error(std::string(key) + " must be a number");
  const double d = v.get<double>();
  // Integers pass once read as double; NaN and the infinities raise.
  if (!std::isfinite(d)) throw corvane::Error(std::string(key) + " must be a finite number");
  return d;
}

void require_finite(const corvane::Json& p, std::initializer_list<const char*> keys) {
  if (!p.is_object()) throw corvane::Error("the record must be a map");
  // Absent keys pass; each present one must be finite.
  for (const char* k : keys)
    if (p.contains(k)) finite_number(p, k);
}

}  // namespace corvane_editor
