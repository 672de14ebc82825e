/*
 * Builds, on first use, one shared catalogue of named shader snippets and struct declarations, and
 * turns requested snippet names into an ordered list of source texts. Lib keeps snippets by name
 * together with their first-insertion order. Catalogue's constructor fills it through the
 * register_* functions, and LIB, STRUCTS and struct_decl all read that single static instance.
 * resolve_in sorts the requested names and walks dependencies depth-first, so each snippet is
 * emitted once, after those it depends on, except where a cycle is cut; unknown names raise
 * KeyError.
 */
#include "shader_funcs/library.hpp"

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "shader_funcs/registry.hpp"

namespace corvane_shader_funcs {

// The message is the key in single quotes; the key is also kept as a member.
KeyError::KeyError(std::string k) : corvane::Error("'" + k + "'"), key(std::move(k)) {}

// A name already present is overwritten in place and keeps its first position in order_; only new
// names are appended. set("a"), set("b"), set("a") leaves the order a, b, with the second snippet
// for a.
void Lib::set(std::string name, Snippet snippet) {
  auto it = map_.find(name);
  if (it != map_.end()) {
    it->second = std::move(snippet);
    return;
  }
  order_.push_back(name);
  map_.emplace(std::move(name), std::move(snippet));
}

const Snippet& Lib::at(std::string_view name) const {
  auto it = map_.find(name);
  if (it == map_.end()) throw KeyError(std::string(name));
  return it->second;
}

bool Lib::contains(std::string_view name) const { return map_.find(name) != map_.end(); }

namespace {

struct Catalogue {
  Lib lib;
  std::vector<std::pair<std::string, std::string>> structs;

  // Both struct declarations are added before any snippet is registered; KVXVoronoiOutput is the
  // octave type the Voronoi searches return.
  Catalogue() {
    structs.emplace_back("KVXVoronoiParams",
                         "struct KVXVoronoiParams { float scale; float detail; float roughness; float lacunarity;\n"
                         "  float smoothness; float exponent; float randomness; float max_distance; float normalize; "
                         "int feature; int metric; };");
    structs.emplace_back("KVXVoronoiOutput",
                         "struct KVXVoronoiOutput { float distance; float3 color; float4 position; };");
    // Registration order is the order of LIB; resolve() does not depend on it.
    register_math(lib);
    register_color_spaces(lib);
    register_mix(lib);
    register_hashes(lib);
    register_perlin(lib);
    register_fractal_noise(lib);
    register_random_offsets(lib);
    register_noise_textures(lib);
    register_patterns(lib);
    register_rotation(lib);
    register_voronoi_distance1(lib);
    register_voronoi_distances(lib);
    register_voronoi_1d(lib);
    register_voronoi_searches(lib);
    register_fractal_voronoi(lib);
    register_projections(lib);
    register_hashes_late(lib);
    register_gabor(lib);
    register_radial_tiling(lib);
    register_environment(lib);
    register_physics(lib);
    register_texel_fetch(lib);
  }
};

// Function-local static: built on the first call and returned by reference afterwards, so LIB,
// STRUCTS and struct_decl share it.
const Catalogue& catalogue() {
  static const Catalogue c;
  return c;
}

}  // namespace

const Lib& LIB() { return catalogue().lib; }

const std::vector<std::pair<std::string, std::string>>& STRUCTS() { return catalogue().structs; }

// Scans in declaration order, returning the first match or throwing KeyError.
const std::string& struct_decl(std::string_view name) {
  for (const auto& [k, v] : catalogue().structs)
    if (k == name) return v;
  throw KeyError(std::string(name));
}

// Maps a dimension to its vector type name; at() with any key outside 1 to 4 throws
// std::out_of_range.
const std::map<int, std::string>& TYPES() {
  static const std::map<int, std::string> types{{1, "float"}, {2, "float2"}, {3, "float3"}, {4, "float4"}};
  return types;
}

// names is a copy, so sorting leaves the caller's list alone and makes the result independent of
// request order. Requesting {"b", "a"} where b depends on a: the list sorts to a, b; a is emitted;
// b finds a already seen and is emitted after it, giving [a, b]. Duplicate names are visited once.
std::vector<std::string> resolve_in(const Lib& lib, std::vector<std::string> names) {
  std::vector<std::string> out;
  std::unordered_set<std::string_view> seen;
  std::sort(names.begin(), names.end());  // std::string compares by unsigned code unit: code-point order
  // Depth-first post-order; the seen mark goes on before the dependencies are visited, so a cycle
  // is cut at the key that closes it. Recursion depth is bounded by the longest dependency chain.
  std::function<void(std::string_view)> visit = [&](std::string_view key) {
    // seen holds views into names or into the library's dependency strings, both of which outlive
    // this call.
    if (seen.count(key)) return;
    const Snippet& s = lib.at(key);  // throws KeyError; `out` is discarded with the exception
    seen.insert(key);
    for (const auto& d : s.deps) visit(d);
    out.push_back(s.code);
  };
  for (const auto& n : names) visit(n);
  return out;
}

std::vector<std::string> resolve(const std::vector<std::string>& names) { return resolve_in(LIB(), names); }

}  // namespace corvane_shader_funcs
