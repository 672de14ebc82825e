/*
 * Finds a kind's entry by scanning INPUT_KINDS in order.
 */
#include "shader_compiler/input_kinds.hpp"

namespace corvane_shader {

const InputKind* find_input_kind(std::string_view kind) {
  for (const auto& k : INPUT_KINDS)
    if (k.kind == kind) return &k;
  return nullptr;
}

}  // namespace corvane_shader
