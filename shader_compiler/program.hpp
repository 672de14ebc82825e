#pragma once
// Text layout shared by every program the compiler writes.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shader_compiler/gen.hpp"
#include "shader_compiler/stack.hpp"

namespace corvane_shader {

// header, struct block, library block ("struct KVX { ... };") and "KVX L;", joined by newlines.
std::string program_head(std::string_view header, const std::set<std::string>& structs,
                         const std::set<std::string>& need, std::string_view extra_lib = "");

// Runs `fn` (one compilation) through run_compilation, so a tree that nests deep enough
// to need it is compiled on the compiler's own stack, turning any JSON library exception into
// TypeError so a malformed tree never escapes as an exception the editor's guards do not know.
template <class Fn>
auto guarded(Fn&& fn) -> decltype(fn()) {
  std::optional<decltype(fn())> result;
  run_compilation([&] {
    try {
      result.emplace(fn());
    } catch (const nlohmann::json::exception& e) {
      throw TypeError(std::string("malformed node tree: ") + e.what());
    }
  });
  return std::move(*result);
}

}  // namespace corvane_shader
