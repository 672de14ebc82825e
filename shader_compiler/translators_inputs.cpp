// Input nodes: texture coordinates, UV maps, and the scene, object, attribute and render inputs.
// Quantities an Unreal material has no source for become fixed values; where the difference
// shows, a warning says so.
#include <string>

#include "shader_compiler/gen.hpp"
#include "shader_compiler/registry.hpp"
#include "shader_compiler/translators.hpp"
#include "shader_compiler/translators_surface.hpp"

namespace corvane_shader {

// Sets only the outputs something reads. Generated, UV, Object and Normal come straight from
// geometry fields.
void _texcoord(Gen& g, const Json& n) {
  const std::string id = key_text(at(n, "id"));
  for (auto [out, name] : {std::pair{"Generated", "generated"}, {"UV", "uv0"}, {"Object", "Pobj"}, {"Normal", "Nobj"}}) {
    if (!is_read(g, id, out)) continue;
    if (std::string_view(out) == "Object") {
      const Json* m = find(n, "object_matrix");
      if (m && truthy(*m)) g.warnings.push_back(id + ": Texture Coordinate with a custom object uses this object's own space");
    }
    g.set(n, out, g.geo(name), "VECTOR");
  }
  // Reflection mirrors the view direction -I about the normal N. Camera and Window become zero
  // with a warning.
  for (const char* out : {"Camera", "Window", "Reflection"}) {
    if (!is_read(g, id, out)) continue;
    if (std::string_view(out) == "Reflection") {
      std::string N = g.geo("N");
      std::string I = g.geo("I");
      g.set(n, out, "reflect(-" + I + ", " + N + ")", "VECTOR");
      continue;
    }
    g.warnings.push_back(id + ": Texture Coordinate " + out + " is not available in Unreal - 0");
    g.set(n, out, "float3(0.0, 0.0, 0.0)", "VECTOR", false);
  }
}

void _uvmap(Gen& g, const Json& n) { g.set(n, "UV", g.geo("uv0"), "VECTOR"); }

// Sets every output listed in "outs": "Is Camera Ray" gets 1, every other output 0. A missing or
// null "outs" sets nothing.
void _light_path(Gen& g, const Json& n) {
  const Json* outs = find(n, "outs");
  if (!outs || outs->is_null()) return;
  if (!outs->is_object()) throw TypeError("node '" + key_text(at(n, "id")) + "': 'outs' must be a mapping");
  for (const auto& [out, type] : outs->items()) {
    (void)type;
    g.set(n, out, out == "Is Camera Ray" ? "1.0" : "0.0", "VALUE", false);
  }
}

// Colour, alpha and the two indices are fixed values. Random is set on every call, but the hash
// helper is registered and the warning added only when Random is read.
void _object_info(Gen& g, const Json& n) {
  const std::string id = key_text(at(n, "id"));
  g.set(n, "Location", g.geo("objpos"), "VECTOR");
  g.set(n, "Color", "float3(1.0, 1.0, 1.0)", "RGBA", false);
  g.set(n, "Alpha", "1.0", "VALUE", false);
  g.set(n, "Object Index", "0.0", "VALUE", false);
  g.set(n, "Material Index", "0.0", "VALUE", false);
  if (is_read(g, id, "Random")) {
    g.use("hash_float3_to_float");
    g.warnings.push_back(id + ": Object Info Random is a per-actor random in Unreal, not Blender's per-object value");
  }
  // Centimetres, floored: equal origins hash alike, and the value steps as the object moves.
  g.set(n, "Random", "L.hash_float3_to_float(floor(" + g.geo("objpos") + " * 100.0))", "VALUE", false);
}

void _vertex_color(Gen& g, const Json& n) {
  std::string k = g.geo("vcol");
  g.set(n, "Color", k + ".rgb", "RGBA", false);
  g.set(n, "Alpha", k + ".a", "VALUE", false);
}

// A name found in the tree's uv_maps list at index i reads uv<i>. For example, with uv_maps
// ["UVMap", "Second"], "Second" reads uv1. Any other name falls back to the vertex colour.
void _attribute(Gen& g, const Json& n) {
  const Json name = prop(at(n, "props"), "attribute_name", Json(""));
  const Json* maps = find(g.ir, "uv_maps");
  if (maps && maps->is_array()) {
    for (std::size_t i = 0; i < maps->size(); ++i) {
      if ((*maps)[i] != name) continue;
      std::string t = g.var("float3", g.geo("uv" + std::to_string(i)));
      g.set(n, "Color", t, "RGBA", false);
      g.set(n, "Vector", t, "VECTOR", false);
      // Fac is the mean of the three components.
      g.set(n, "Fac", "((" + t + ".x + " + t + ".y + " + t + ".z) * (1.0 / 3.0))", "VALUE", false);
      g.set(n, "Alpha", "1.0", "VALUE", false);
      return;
    }
  } else if (maps && !maps->is_null()) {
    throw TypeError("'uv_maps' must be a list");
  }
  // Vertex colour fallback: Vector reuses the rgb channels, and Alpha comes from vcol's alpha.
  std::string k = g.geo("vcol");
  g.set(n, "Color", k + ".rgb", "RGBA", false);
  g.set(n, "Vector", k + ".rgb", "VECTOR", false);
  g.set(n, "Fac", "((" + k + ".r + " + k + ".g + " + k + ".b) * (1.0 / 3.0))", "VALUE", false);
  g.set(n, "Alpha", k + ".a", "VALUE", false);
}

// Color passes through unchanged and AO is fixed at 1.0.
void _ao(Gen& g, const Json& n) {
  g.set(n, "Color", g.inp(n, "Color", "RGBA"), "RGBA");
  g.set(n, "AO", "1.0", "VALUE", false);
}

// Uses the linked normal when present, otherwise the geometry field N, not Nf.
void _bevel(Gen& g, const Json& n) {
  g.set(n, "Normal", g.linked(n, "Normal") ? g.inp(n, "Normal", "VECTOR") : g.geo("N"), "VECTOR");
}

void _wireframe(Gen& g, const Json& n) {
  g.warnings.push_back(key_text(at(n, "id")) + ": Wireframe has no Unreal equivalent - 0");
  g.set(n, "Fac", "0.0", "VALUE", false);
}

// The view vector is read once into a variable. The three outputs are its direction, its z
// component and its length.
void _camera_data(Gen& g, const Json& n) {
  std::string v = g.var("float3", g.geo("view"));
  g.set(n, "View Vector", "normalize(" + v + ")", "VECTOR");
  g.set(n, "View Z Depth", v + ".z", "VALUE");
  g.set(n, "View Distance", "length(" + v + ")", "VALUE");
}

void register_inputs() {
  node({"ShaderNodeTexCoord"}, _texcoord);
  node({"ShaderNodeUVMap"}, _uvmap);
  node({"ShaderNodeVectorTransform"}, _vector_transform);
  node({"ShaderNodeLightPath"}, _light_path);
  node({"ShaderNodeObjectInfo"}, _object_info);
  node({"ShaderNodeVertexColor"}, _vertex_color);
  node({"ShaderNodeAttribute"}, _attribute);
  node({"ShaderNodeAmbientOcclusion"}, _ao);
  node({"ShaderNodeBevel"}, _bevel);
  node({"ShaderNodeWireframe"}, _wireframe);
  node({"ShaderNodeCameraData"}, _camera_data);
}

}  // namespace corvane_shader
