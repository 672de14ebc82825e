/*
 * Small readers for glTF JSON: each looks a member up only when the holder is an object, turns a
 * missing (and, for most, null) value into an empty default, and raises corvane::Error naming the
 * key and a Python-style type name when a present value has the wrong shape. The index and URI
 * helpers let the texture code follow references and image paths only after checking their range
 * and form.
 */
#include "editor_link/materials/gltf_json.hpp"

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/pyvalue.hpp"

namespace corvane_editor {

using corvane::Json;

const Json* gltf_member(const Json& o, std::string_view key) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(std::string(key));
  return it == o.end() ? nullptr : &*it;
}

Json gltf_object(const Json& o, std::string_view key) {
  const Json* v = gltf_member(o, key);
  // A value corvane::truthy judges false, such as null or an empty object, yields an empty object
  // instead of an error.
  if (!v || !corvane::truthy(*v)) return Json::object();
  if (!v->is_object())
    throw corvane::Error("'" + std::string(key) + "' is a " + corvane::py_type_name(*v) + ", not an object");
  return *v;
}

std::optional<Json> gltf_extension(const Json& ext, std::string_view key) {
  const Json* v = gltf_member(ext, key);
  // Unlike gltf_object, only null counts as absent here: an empty object is returned as it is, and
  // false raises.
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_object())
    throw corvane::Error("'" + std::string(key) + "' is a " + corvane::py_type_name(*v) + ", not an object");
  return *v;
}

double gltf_number(const Json& o, std::string_view key, double fallback) {
  const Json* v = gltf_member(o, key);
  return v ? corvane::to_float(*v) : fallback;
}

const Json& gltf_list(const Json& doc, std::string_view key) {
  // A static empty array, so the reference returned for a missing list stays valid after the call.
  static const Json none = Json::array();
  const Json* v = gltf_member(doc, key);
  if (!v || v->is_null()) return none;
  if (!v->is_array())
    throw corvane::Error("'" + std::string(key) + "' is a " + corvane::py_type_name(*v) + ", not a list");
  return *v;
}

std::optional<long long> gltf_index(const Json* v, std::size_t size) {
  // A float such as 2.0 is not an integer to nlohmann::json, so it is no index.
  if (!v || !v->is_number_integer()) return std::nullopt;
  const long long i = v->get<long long>();
  // The sign is tested first, so the unsigned cast never turns -1 into a huge valid-looking value;
  // with size 3, the values 0 to 2 pass and 3 does not.
  if (i < 0 || static_cast<unsigned long long>(i) >= size) return std::nullopt;
  return i;
}

static int gltf_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding of a URI path; a "%" not followed by two hex digits stays as it is.
std::string gltf_percent_decoded(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Two characters must follow the "%": "%41" becomes "A", while the "%2" at the end of "a%2" is
    // copied as it is.
    if (s[i] == '%' && i + 2 < s.size() && gltf_hex_value(s[i + 1]) >= 0 && gltf_hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(gltf_hex_value(s[i + 1]) * 16 + gltf_hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Whether a URI names a scheme ("http:", "file:", "C:"): letters, digits, "+", "-", "." before ":".
bool gltf_has_scheme(const std::string& uri) {
  const std::size_t colon = uri.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(uri[i]);
    if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

}  // namespace corvane_editor
