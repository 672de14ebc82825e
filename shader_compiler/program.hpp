#pragma once
// Text layout shared by every program the compiler writes.
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "shader_compiler/gen.hpp"

namespace corvane_shader {

// header, struct block, library block ("struct KVX { ... };") and "KVX L;", joined by newlines.
std::string program_head(std::string_view header, const std::set<std::string>& structs,
                         const std::set<std::string>& need, std::string_view extra_lib = "");

// The input map as a list of InputSpec records sorted by name, "name" first.
Json input_list(const std::map<std::string, Json>& inputs);

// Runs `fn`, turning any JSON library exception into TypeError so a malformed tree never escapes
// as an exception the editor's guards do not know.
template <class Fn>
auto guarded(Fn&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const nlohmann::json::exception& e) {
    throw TypeError(std::string("malformed node tree: ") + e.what());
  }
}

}  // namespace corvane_shader
