/*
 * Lookups over the HL and VALUE_TYPES tables: hl_find returns an empty view for an unknown IR
 * type, which hl_or_float turns into "float" and hl_at into a KeyError.
 */
#include "shader_compiler/types.hpp"

#include "shader_compiler/errors.hpp"

namespace corvane_shader {

std::string_view hl_find(std::string_view ir_type) {
  for (const auto& [k, v] : HL)
    if (k == ir_type) return v;
  return {};
}

std::string_view hl_or_float(std::string_view ir_type) {
  auto v = hl_find(ir_type);
  return v.empty() ? std::string_view("float") : v;
}

std::string_view hl_at(std::string_view ir_type) {
  auto v = hl_find(ir_type);
  if (v.empty()) throw KeyError("unknown socket type '" + std::string(ir_type) + "'");
  return v;
}

bool is_value_type(std::string_view ir_type) {
  for (auto t : VALUE_TYPES)
    if (t == ir_type) return true;
  return false;
}

}  // namespace corvane_shader
