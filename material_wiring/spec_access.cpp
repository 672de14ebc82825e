/*
 * Reads members of compiled-graph records, turning a missing key into a LookupError and a
 * non-string value into corvane::Error, with the key named in each message.
 */
#include "material_wiring/spec_access.hpp"

#include <nlohmann/json.hpp>

#include "common/pyvalue.hpp"

namespace corvane_wiring {

const corvane::Json& key(const corvane::Json& obj, const char* name) {
  // An array, string or null in place of a mapping is reported as a missing key.
  if (!obj.is_object()) throw LookupError("missing key '" + std::string(name) + "' (not a mapping)");
  auto it = obj.find(name);
  if (it == obj.end()) throw LookupError("missing key '" + std::string(name) + "'");
  return *it;
}

std::string text(const corvane::Json& obj, const char* name) {
  const corvane::Json& v = key(obj, name);
  // A number or any other non-string raises corvane::Error naming its Python type, not
  // LookupError.
  if (!v.is_string())
    throw corvane::Error("'" + std::string(name) + "' must be a text, not " + corvane::py_type_name(v));
  return v.get<std::string>();
}

}  // namespace corvane_wiring
