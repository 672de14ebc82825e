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
  if (!v || !corvane::truthy(*v)) return Json::object();
  if (!v->is_object())
    throw corvane::Error("'" + std::string(key) + "' is a " + corvane::py_type_name(*v) + ", not an object");
  return *v;
}

std::optional<Json> gltf_extension(const Json& ext, std::string_view key) {
  const Json* v = gltf_member(ext, key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_object())
    throw corvane::Error("'" + std::string(key) + "' is a " + corvane::py_type_name(*v) + ", not an object");
  return *v;
}

double gltf_number(const Json& o, std::string_view key, double fallback) {
  const Json* v = gltf_member(o, key);
  return v ? corvane::to_float(*v) : fallback;
}

Json gltf_list(const Json& doc, std::string_view key) {
  const Json* v = gltf_member(doc, key);
  if (!v || v->is_null()) return Json::array();
  if (!v->is_array())
    throw corvane::Error("'" + std::string(key) + "' is a " + corvane::py_type_name(*v) + ", not a list");
  return *v;
}

std::optional<long long> gltf_index(const Json* v, std::size_t size) {
  if (!v || !v->is_number_integer()) return std::nullopt;
  const long long i = v->get<long long>();
  if (i < 0 || static_cast<unsigned long long>(i) >= size) return std::nullopt;
  return i;
}

}  // namespace corvane_editor
