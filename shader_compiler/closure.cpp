/*
 * Declares the HLSL closure struct that shader nodes pass to each other, and the library functions
 * that make, mix and add closures.
 */
#include "shader_compiler/types.hpp"

namespace corvane_shader {

// has_normal is a float flag: a value above zero means normal was set by a node.
const std::string CLOSURE =
    "struct KVXClosure { float3 base; float metallic; float roughness; float specular; float3 normal; float3 emission;\n"
    "  float alpha; float coat; float coat_roughness; float has_normal; };";

// closure_mix blends every field but takes the larger has_normal, and it interpolates normals only
// when both sides carry one. closure_add sums base and emission, clamps alpha to 0..1 and keeps
// the larger coat. It leaves metallic, roughness, specular and coat roughness at a's values.
const std::string CLOSURE_LIB =
    "\n"
    "KVXClosure closure_none() {\n"
    "  KVXClosure c; c.base = float3(0.0, 0.0, 0.0); c.metallic = 0.0; c.roughness = 0.5; c.specular = 0.5;\n"
    "  c.normal = float3(0.0, 0.0, 1.0); c.emission = float3(0.0, 0.0, 0.0); c.alpha = 1.0; c.coat = 0.0; c.coat_roughness = 0.03;\n"
    "  c.has_normal = 0.0; return c;\n"
    "}\n"
    "KVXClosure closure_emission(float3 e) { KVXClosure c = closure_none(); c.specular = 0.0; c.emission = e; return c; }\n"
    "KVXClosure closure_mix(KVXClosure a, KVXClosure b, float t) {\n"
    "  KVXClosure c;\n"
    "  c.base = lerp(a.base, b.base, t); c.metallic = lerp(a.metallic, b.metallic, t); c.roughness = lerp(a.roughness, b.roughness, t);\n"
    "  c.specular = lerp(a.specular, b.specular, t); c.emission = lerp(a.emission, b.emission, t); c.alpha = lerp(a.alpha, b.alpha, t);\n"
    "  c.coat = lerp(a.coat, b.coat, t); c.coat_roughness = lerp(a.coat_roughness, b.coat_roughness, t);\n"
    "  c.has_normal = max(a.has_normal, b.has_normal);\n"
    "  c.normal = (a.has_normal > 0.0 && b.has_normal > 0.0) ? normalize(lerp(a.normal, b.normal, t)) : (a.has_normal > 0.0 ? a.normal : b.normal);\n"
    "  return c;\n"
    "}\n"
    "KVXClosure closure_add(KVXClosure a, KVXClosure b) {\n"
    "  KVXClosure c = a;\n"
    "  c.base = a.base + b.base; c.emission = a.emission + b.emission; c.alpha = saturate(a.alpha + b.alpha);\n"
    "  c.coat = max(a.coat, b.coat); c.has_normal = max(a.has_normal, b.has_normal);\n"
    "  if (a.has_normal == 0.0) c.normal = b.normal;\n"
    "  return c;\n"
    "}";

}  // namespace corvane_shader
