#pragma once
// The HLSL helper library that compiled node trees call: a catalogue of snippets keyed by the
// name of their main function, each with the keys it depends on, and the dependency-first
// resolution of a requested set. Everything is built once, on first use, and only read after.
#include <cstddef>
#include <map>
#include <ranges>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/error.hpp"

namespace corvane_shader_funcs {

// A key that the catalogue does not hold. The message is the key as a dictionary lookup names
// it (quoted), the key itself is kept for callers that want it.
struct KeyError : corvane::Error {
  explicit KeyError(std::string key);
  std::string key;
};

struct Snippet {
  std::vector<std::string> deps;  // keys, in the order they are visited
  std::string code;               // one or more complete HLSL function definitions
};

// An insertion-ordered dictionary of snippets. Replacing an existing key keeps its position.
class Lib {
 public:
  void set(std::string name, Snippet snippet);
  const Snippet& at(std::string_view name) const;  // throws KeyError
  bool contains(std::string_view name) const;
  const std::vector<std::string>& keys() const { return order_; }
  std::size_t size() const { return order_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<std::string> order_;
  std::unordered_map<std::string, Snippet, Hash, std::equal_to<>> map_;
};

// The whole catalogue, in registration order.
const Lib& LIB();

// HLSL struct name -> declaration text, in insertion order (parameters, then output).
const std::vector<std::pair<std::string, std::string>>& STRUCTS();
const std::string& struct_decl(std::string_view name);  // throws KeyError

// Dimension (1..4) -> HLSL type name.
const std::map<int, std::string>& TYPES();

// The texts of the named snippets and of everything they depend on, each once, every snippet
// after its dependencies; the names are visited in ascending code-point order, so the result does
// not depend on their order or repetition. The caller joins the texts with line feeds. An
// unknown key anywhere fails the whole call with KeyError; a dependency cycle is cut silently.
std::vector<std::string> resolve(const std::vector<std::string>& names);

template <std::ranges::input_range R>
  requires std::convertible_to<std::ranges::range_reference_t<R>, std::string_view>
std::vector<std::string> resolve(const R& names) {
  std::vector<std::string> v;
  for (auto&& n : names) v.emplace_back(std::string_view(n));
  return resolve(v);
}

// resolve() over an explicit catalogue (tests use small tables).
std::vector<std::string> resolve_in(const Lib& lib, std::vector<std::string> names);

}  // namespace corvane_shader_funcs
