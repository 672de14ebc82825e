// Normal, Squeeze, Geometry and Tangent nodes, and the two readers the normal-dependent nodes share:
// the shading normal unless a normal is linked, and the radial tangent about an object axis.
#include <string>

#include "shader_compiler/gen.hpp"
#include "shader_compiler/registry.hpp"
#include "shader_compiler/translators.hpp"
#include "shader_compiler/translators_surface.hpp"

namespace corvane_shader {

namespace {
// Replaces every "%s" of a template by `s`.
std::string fill_all(std::string t, const std::string& s) {
  // After each replacement the search resumes past the inserted text, so a "%s" inside `s` is
  // never replaced again.
  for (auto p = t.find("%s"); p != std::string::npos; p = t.find("%s", p + s.size())) t.replace(p, 2, s);
  return t;
}

// The tangent W (world space) made perpendicular to the shading normal and normalised.
std::string perpendicular(Gen& g, const std::string& w) {
  // cross(w, Nf) is perpendicular to both vectors. Crossing Nf with its normalised form gives the
  // part of w that lies across Nf, at unit length when Nf is unit.
  std::string nf = g.geo("Nf");
  return "cross(" + nf + ", normalize(cross(" + w + ", " + nf + ")))";
}

// Hands the object's three axis vectors to the library's n_obj_to_world. Both callers first
// register that helper with g.use.
std::string object_to_world_normal(Gen& g, const std::string& v) {
  std::string ox = g.geo("ox"), oy = g.geo("oy"), oz = g.geo("oz");
  return g.var("float3", "L.n_obj_to_world(" + v + ", " + ox + ", " + oy + ", " + oz + ")");
}

}  // namespace

// A linked normal input takes precedence; otherwise the node reads the shading normal Nf.
std::string _normal_or_shading(Gen& g, const Json& n, std::string_view ident) {
  if (g.linked(n, ident)) return g.inp(n, ident, "VECTOR");
  return g.geo("Nf");
}

// Centres the generated coordinate on 0.5 and rotates it a quarter turn about the axis. For axis
// Z, a point at generated (1, 0.5, z) gives (0, 0.5, 0), pointing along +y. That vector is carried
// to world space and made perpendicular to Nf. Any axis other than X, Y or Z throws KeyError.
void _radial_tangent(Gen& g, const Json& n, const std::string& out, const std::string& axis) {
  std::string o = g.var("float3", g.geo("generated"));
  const char* tmpl = axis == "X"   ? "float3(0.0, -(%s.z - 0.5), (%s.y - 0.5))"
                     : axis == "Y" ? "float3(-(%s.z - 0.5), 0.0, (%s.x - 0.5))"
                     : axis == "Z" ? "float3(-(%s.y - 0.5), (%s.x - 0.5), 0.0)"
                                   : nullptr;
  if (!tmpl) throw KeyError("'" + axis + "'");
  g.use("n_obj_to_world");
  std::string w = object_to_world_normal(g, fill_all(tmpl, o));
  g.set(n, out, perpendicular(g, w), "VECTOR");
}

// The Normal output is the node's stored constant, (0, 0, 1) by default. Dot compares that
// constant with the normalised input normal.
void _normal_node(Gen& g, const Json& n) {
  std::string c = _v3(prop(at(n, "props"), "normal", Json::array({0.0, 0.0, 1.0})));
  g.set(n, "Normal", c, "VECTOR", false);
  std::string v = g.inp(n, "Normal", "VECTOR");
  g.set(n, "Dot", "dot(" + c + ", normalize(" + v + "))", "VALUE");
}

// The logistic curve 1 / (1 + e^(-(v - c) * w)); at v = c the result is 0.5. The warning is pushed
// whether or not the output is read.
void _squeeze(Gen& g, const Json& n) {
  g.warnings.push_back(key_text(at(n, "id")) +
                       ": Squeeze Value is EEVEE-only (converted with EEVEE's formula; Cycles ignores the node)");
  std::string v = g.inp(n, "Value", "VALUE");
  std::string w = g.inp(n, "Width", "VALUE");
  std::string c = g.inp(n, "Center", "VALUE");
  g.set(n, "Value", "1.0 / (1.0 + pow(2.71828182846, -((" + v + ") - (" + c + ")) * (" + w + ")))", "VALUE");
}

// Geometry fields are fetched only for outputs something reads. Backfacing is set on every call
// from the sign of twosided.
void _geometry(Gen& g, const Json& n) {
  const std::string id = key_text(at(n, "id"));
  if (is_read(g, id, "Position")) g.set(n, "Position", g.geo("P"), "VECTOR");
  if (is_read(g, id, "Normal")) g.set(n, "Normal", g.geo("Nf"), "VECTOR");
  if (is_read(g, id, "True Normal")) g.set(n, "True Normal", g.geo("Ng"), "VECTOR");
  if (is_read(g, id, "Incoming")) g.set(n, "Incoming", g.geo("I"), "VECTOR");
  if (is_read(g, id, "Tangent")) _radial_tangent(g, n, "Tangent", "Z");
  g.set(n, "Backfacing", "((" + g.geo("twosided") + " < 0.0) ? 1.0 : 0.0)", "VALUE", false);
  struct Fixed {
    const char *out, *label, *value, *type;
  };
  // Each of these outputs gets its fixed value on every call, but a warning is added only when the
  // output is read.
  for (const Fixed& f : {Fixed{"Parametric", "Parametric", "float3(0.0, 0.0, 0.0)", "VECTOR"},
                         Fixed{"Pointiness", "Pointiness (Cycles only)", "0.5", "VALUE"},
                         Fixed{"Random Per Island", "Random Per Island", "0.0", "VALUE"}}) {
    if (is_read(g, id, f.out)) g.warnings.push_back(id + ": Geometry " + f.label + " is not available in Unreal");
    g.set(n, f.out, f.value, f.type, false);
  }
}

void _tangent(Gen& g, const Json& n) {
  if (prop_text(n, "direction_type", "") != "UV_MAP") {
    _radial_tangent(g, n, "Tangent", prop_text(n, "axis", "Z"));
    return;
  }
  g.use("n_obj_to_world");
  std::string w = object_to_world_normal(g, g.geo("Tl"));
  g.set(n, "Tangent", perpendicular(g, w), "VECTOR");
}

void register_geometry() {
  node({"ShaderNodeNormal"}, _normal_node);
  node({"ShaderNodeSqueeze"}, _squeeze);
  node({"ShaderNodeNewGeometry"}, _geometry);
  node({"ShaderNodeTangent"}, _tangent);
}

}  // namespace corvane_shader
