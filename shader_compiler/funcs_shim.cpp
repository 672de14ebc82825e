// Temporary stand-in for the shader function library: the few entries the compiler core itself
// requests, resolved with the library's rule (roots in ascending order, dependencies first, each
// once). Replaced by the real catalogue when it lands.
#include <map>
#include <utility>

#include "shader_compiler/errors.hpp"
#include "shader_compiler/library.hpp"

namespace corvane_shader {

namespace {
// Maps each function name to its dependency names and its HLSL source; the map is built once, on
// first use.
const std::map<std::string, std::pair<std::vector<std::string>, std::string>>& shim_lib() {
  // safe_divide3 is the only entry with a dependency, so requesting it emits safe_divide first.
  // dir_world_to_obj divides each projection by the squared length of its axis, which gives
  // coordinates along the axes when they are orthogonal.
  static const std::map<std::string, std::pair<std::vector<std::string>, std::string>> lib = {
      {"dither_coverage",
       {{},
        "float dither_coverage(float a, float2 p, float frame) {\n"
        "  float2 q = floor(p) + 5.588238 * fmod(frame, 64.0);\n"
        "  float n = frac(52.9829189 * frac(dot(q, float2(0.06711056, 0.00583715))));\n"
        "  return saturate(a) + n - 0.5;\n"
        "}"}},
      {"dir_world_to_obj",
       {{},
        "float3 dir_world_to_obj(float3 v, float3 a, float3 b, float3 c) {\n"
        "  return float3(dot(v, a) / dot(a, a), dot(v, b) / dot(b, b), dot(v, c) / dot(c, c));\n"
        "}"}},
      {"rot_to_obj",
       {{},
        "float3 rot_to_obj(float3 v, float3 a, float3 b, float3 c) {\n"
        "  return float3(dot(v, a) / length(a), dot(v, b) / length(b), dot(v, c) / length(c));\n"
        "}"}},
      {"n_obj_to_world",
       {{},
        "float3 n_obj_to_world(float3 v, float3 a, float3 b, float3 c) {\n"
        "  return normalize(v.x * a / dot(a, a) + v.y * b / dot(b, b) + v.z * c / dot(c, c));\n"
        "}"}},
      {"safe_normalize",
       {{},
        "float3 safe_normalize(float3 a) {\n"
        "  float t = length(a);\n"
        "  return (t != 0.0) ? a * (1.0 / t) : a;\n"
        "}"}},
      {"safe_divide", {{}, "float safe_divide(float a, float b) {\n  return (b != 0.0) ? a / b : 0.0;\n}"}},
      {"safe_divide3",
       {{"safe_divide"},
        "float3 safe_divide3(float3 a, float3 b) {\n"
        "  return float3(safe_divide(a.x, b.x), safe_divide(a.y, b.y), safe_divide(a.z, b.z));\n"
        "}"}},
      {"facing_normal",
       {{},
        "float3 facing_normal(float3 n, float3 i) {\n"
        "  return (dot(n, i) < 0.0) ? -n : n;\n"
        "}"}},
  };
  return lib;
}

// A name is marked seen before its dependencies are visited, so shared or cyclic dependencies are
// emitted once and the recursion stops. Dependencies are pushed before the function itself, and an
// unknown name throws KeyError.
void visit(const std::string& key, std::set<std::string>& seen, std::vector<std::string>& out) {
  if (seen.count(key)) return;
  seen.insert(key);
  auto it = shim_lib().find(key);
  if (it == shim_lib().end()) throw KeyError("no library function '" + key + "'");
  for (const auto& d : it->second.first) visit(d, seen, out);
  out.push_back(it->second.second);
}
}  // namespace

// A std::set visits the roots in ascending order: {safe_divide3, dither_coverage} yields
// dither_coverage, then safe_divide, then safe_divide3.
std::vector<std::string> lib_resolve(const std::set<std::string>& names) {
  std::set<std::string> seen;
  std::vector<std::string> out;
  // seen is shared across the roots, so a function needed by two roots appears once.
  for (const auto& n : names) visit(n, seen, out);
  return out;
}

// Only KVXVoronoiParams and KVXVoronoiOutput are known. program_head calls this for each requested
// struct, and any other name throws KeyError.
std::string lib_struct(const std::string& name) {
  if (name == "KVXVoronoiParams")
    return "struct KVXVoronoiParams { float scale; float detail; float roughness; float lacunarity;\n"
           "  float smoothness; float exponent; float randomness; float max_distance; float normalize; int feature; "
           "int metric; };";
  if (name == "KVXVoronoiOutput") return "struct KVXVoronoiOutput { float distance; float3 color; float4 position; };";
  throw KeyError("no library struct '" + name + "'");
}

}  // namespace corvane_shader
