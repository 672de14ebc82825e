// Bump, Displacement and Vector Displacement nodes. The Bump node samples its height sub-tree again
// at two nearby points (bump.hpp); the displacement nodes yield a world-space vector in metres that
// the generator turns into a bump normal or a separate displacement program.
#include <string>

#include "shader_compiler/bump.hpp"
#include "shader_compiler/gen.hpp"
#include "shader_compiler/registry.hpp"
#include "shader_compiler/translators.hpp"
#include "shader_compiler/translators_surface.hpp"

namespace corvane_shader {

void _bump(Gen& g, const Json& n) {
  std::string N = g.var("float3", _normal_or_shading(g, n));
  std::string s = g.var("float", "max(" + g.inp(n, "Strength", "VALUE") + ", 0.0)");
  std::string d = g.var("float", g.inp(n, "Distance", "VALUE"));
  if (prop_true(n, "invert")) g.emit(d + " = -" + d + ";");
  if (!g.linked(n, "Height")) {
    g.set(n, "Normal", N, "VECTOR", false);
    return;
  }
  // The filter width is always the number stored on the socket, never a parameter or a link.
  auto stored = socket_number(n, "Filter Width");
  std::string fw = _f(stored ? *stored : 0.1);
  BumpOffsets offs = _bump_offsets(g, fw);
  std::string hx = g.inp_offset(n, "Height", "VALUE", offs.dx);
  std::string hy = g.inp_offset(n, "Height", "VALUE", offs.dy);
  std::string hc = g.var("float", g.inp(n, "Height", "VALUE"));
  g.set(n, "Normal", _bump_normal(g, N, hc, hx, hy, d, s, fw, offs.a, offs.b), "VECTOR", false);
}

void _displacement_node(Gen& g, const Json& n) {
  std::string h = g.inp(n, "Height", "VALUE");
  std::string m = g.inp(n, "Midlevel", "VALUE");
  std::string sc = g.inp(n, "Scale", "VALUE");
  std::string d = g.var("float", "(" + h + " - " + m + ") * " + sc);
  std::string N = g.var("float3", _normal_or_shading(g, n));
  if (prop_text(n, "space", "OBJECT") != "OBJECT") {
    g.set(n, "Displacement", "(" + N + " * " + d + ")", "VECTOR");
    return;
  }
  g.use("safe_normalize");
  std::string ox = g.geo("ox"), oy = g.geo("oy"), oz = g.geo("oz");
  // The unit normal in the object's space, taken back through the axes: the object's scale stretches it.
  std::string no = g.var("float3", "L.safe_normalize(float3(dot(" + N + ", " + ox + "), dot(" + N + ", " + oy + "), dot(" + N +
                                       ", " + oz + "))) * " + d);
  g.set(n, "Displacement", "(" + no + ".x * " + ox + " + " + no + ".y * " + oy + " + " + no + ".z * " + oz + ")", "VECTOR");
}

void _vector_displacement(Gen& g, const Json& n) {
  std::string m = g.var("float", g.inp(n, "Midlevel", "VALUE"));
  std::string vec = g.inp(n, "Vector", "VECTOR");
  std::string sc = g.inp(n, "Scale", "VALUE");
  std::string v = g.var("float3", "(" + vec + " - float3(" + m + ", " + m + ", " + m + ")) * " + sc);
  std::string space = prop_text(n, "space", "TANGENT");
  std::string ox = g.geo("ox"), oy = g.geo("oy"), oz = g.geo("oz");
  if (space == "TANGENT") {
    g.use("safe_normalize");
    std::string nf = g.geo("Nf");
    std::string nn = g.var("float3", "L.safe_normalize(float3(dot(" + nf + ", " + ox + "), dot(" + nf + ", " + oy + "), dot(" +
                                         nf + ", " + oz + ")))");
    std::string t = g.var("float3", g.geo("Tl"));
    std::string b = g.var("float3", "L.safe_normalize(cross(" + nn + ", " + t + "))");
    std::string nl = g.geo("Nl"), bl = g.geo("Bl");
    // Mirrored UVs: the mesh's own bitangent has the other handedness.
    g.emit("if (dot(cross(L.safe_normalize(" + nl + "), " + t + "), " + bl + ") < 0.0) " + b + " = -" + b + ";");
    v = g.var("float3", t + " * " + v + ".x + " + nn + " * " + v + ".y + " + b + " * " + v + ".z");
  }
  if (space != "WORLD") v = "(" + v + ".x * " + ox + " + " + v + ".y * " + oy + " + " + v + ".z * " + oz + ")";
  g.set(n, "Displacement", v, "VECTOR");
}

void register_bump() {
  node({"ShaderNodeNormalMap"}, _normal_map);
  node({"ShaderNodeBump"}, _bump);
  node({"ShaderNodeDisplacement"}, _displacement_node);
  node({"ShaderNodeVectorDisplacement"}, _vector_displacement);
}

}  // namespace corvane_shader
