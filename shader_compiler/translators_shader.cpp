// Shader nodes: every BSDF, emission, mix and sum of shaders reduces to one KVXClosure value. The
// flags in `Gen::uses` decide which closure fields reach the material (emissive, opacity, coat).
#include <string>

#include "shader_compiler/gen.hpp"
#include "shader_compiler/registry.hpp"
#include "shader_compiler/translators_surface.hpp"

namespace corvane_shader {

// Returns the stored value of input ident, or nothing when the socket, its v entry or the value is
// missing or null. A list value yields its first element, so a colour of [0.8, 0.2, 0.1, 1.0]
// gives 0.8.
std::optional<double> socket_number(const Json& n, std::string_view ident) {
  const Json* s = find(at(n, "in"), ident);
  if (!s) return std::nullopt;
  const Json* v = find(*s, "v");
  if (!v || v->is_null()) return std::nullopt;
  return to_number(v->is_array() ? item(*v, 0) : *v);
}

namespace {
// Linked, or a stored value above 0 (NaN is not): the tests of the coat and the warned lobes.
bool linked_or_positive(Gen& g, const Json& n, std::string_view ident) {
  if (g.linked(n, ident)) return true;
  auto v = socket_number(n, ident);
  return v && *v > 0.0;
}

// Only a linked Normal is written, with has_normal set to 1.0; otherwise the fields keep what
// closure_none gave them.
void normal_line(Gen& g, const Json& n, const std::string& c) {
  auto [N, linked] = _normal_in(g, n, "Normal");
  if (linked) g.emit(c + ".normal = " + N + "; " + c + ".has_normal = 1.0;");
}
}  // namespace

// An unlinked socket yields +Z and false without reading the input.
std::pair<std::string, bool> _normal_in(Gen& g, const Json& n, std::string_view ident) {
  if (!g.linked(n, ident)) return {"float3(0.0, 0.0, 1.0)", false};
  return {g.inp(n, ident, "VECTOR"), true};
}

void _principled(Gen& g, const Json& n) {
  std::string c = g.tmp("bsdf");
  // Every field starts from closure_none, and each later statement overwrites one field.
  g.emit("KVXClosure " + c + " = L.closure_none();");
  std::string base = g.inp(n, "Base Color", "RGBA");
  g.emit(c + ".base = " + base + ";");
  std::string metallic = g.inp(n, "Metallic", "VALUE");
  g.emit(c + ".metallic = saturate(" + metallic + ");");
  std::string rough = g.inp(n, "Roughness", "VALUE");
  g.emit(c + ".roughness = saturate(" + rough + ");");
  // IOR is floored at 1, so f0 below stays in 0..1 and its denominator is at least 2.
  std::string ior = g.var("float", "max(" + g.inp(n, "IOR", "VALUE") + ", 1.0)");
  std::string level = g.inp(n, "Specular IOR Level", "VALUE", std::string("0.5"));
  std::string f0 = "((" + ior + " - 1.0) / (" + ior + " + 1.0))";
  // IOR 1.5 gives f0 = 0.2 and f0 squared = 0.04; with level 0.5 that is 0.04 * 2 * 0.5 / 0.08 =
  // 0.5. IOR 1.0 gives 0.
  g.emit(c + ".specular = saturate(" + f0 + " * " + f0 + " * 2.0 * (" + level + ") / 0.08);");

  std::string e = g.inp(n, "Emission Color", "RGBA");
  std::string p = g.inp(n, "Emission Strength", "VALUE");
  // The emission field is always written, even when the flag below stays off.
  g.emit(c + ".emission = " + e + " * " + p + ";");
  // The stored strength decides, not the parameter that may carry it later; NaN counts as set.
  auto strength = socket_number(n, "Emission Strength");
  if (g.linked(n, "Emission Color") || g.linked(n, "Emission Strength") || (strength && *strength != 0.0))
    g.uses.emission = true;

  auto alpha = socket_number(n, "Alpha");
  // A stored alpha of 1 or more, or no stored alpha at all, leaves the alpha flag off unless the
  // socket is linked.
  if (g.linked(n, "Alpha") || (alpha && *alpha < 1.0)) g.uses.alpha = true;
  std::string a = g.inp(n, "Alpha", "VALUE");
  g.emit(c + ".alpha = saturate(" + a + ");");

  // Without a linked or positive coat weight, the coat fields are never written and the coat flag
  // keeps its earlier state.
  if (linked_or_positive(g, n, "Coat Weight")) {
    g.uses.coat = true;
    std::string w = g.inp(n, "Coat Weight", "VALUE");
    std::string r = g.inp(n, "Coat Roughness", "VALUE");
    g.emit(c + ".coat = saturate(" + w + "); " + c + ".coat_roughness = saturate(" + r + ");");
  }
  normal_line(g, n, c);

  const std::string id = key_text(at(n, "id"));
  // These three lobes are not built into the closure; a linked or positive weight only adds a
  // warning.
  for (auto [ident, word] : {std::pair{"Subsurface Weight", "subsurface"}, {"Transmission Weight", "transmission"},
                             {"Sheen Weight", "sheen"}})
    if (linked_or_positive(g, n, ident))
      g.warnings.push_back(id + ": Principled " + word + " is not reproduced in Unreal (Default Lit)");
  g.set(n, "BSDF", c, "SHADER", false);
}

void _diffuse(Gen& g, const Json& n) {
  std::string c = g.tmp("bsdf");
  std::string b = g.inp(n, "Color", "RGBA");
  g.emit("KVXClosure " + c + " = L.closure_none(); " + c + ".base = " + b + "; " + c + ".specular = 0.0; " + c +
         ".roughness = 1.0;");
  normal_line(g, n, c);
  g.set(n, "BSDF", c, "SHADER", false);
}

void _glossy(Gen& g, const Json& n) {
  std::string c = g.tmp("bsdf");
  // The colour input is looked up under whichever name the node carries, Color first.
  const char* colour = find(at(n, "in"), "Color") ? "Color" : "Base Color";
  std::string b = g.inp(n, colour, "RGBA");
  std::string r = g.inp(n, "Roughness", "VALUE");
  g.emit("KVXClosure " + c + " = L.closure_none(); " + c + ".base = " + b + "; " + c + ".metallic = 1.0; " + c +
         ".roughness = saturate(" + r + ");");
  normal_line(g, n, c);
  g.set(n, "BSDF", c, "SHADER", false);
}

namespace {
// Unlike Principled, every emitter sets the emission flag whatever its strength, even 0.
void emitter(Gen& g, const Json& n, const std::string& out) {
  g.uses.emission = true;
  std::string e = g.inp(n, "Color", "RGBA");
  std::string p = g.inp(n, "Strength", "VALUE");
  g.set(n, out, "L.closure_emission(" + e + " * " + p + ")", "SHADER", false);
}
}  // namespace

void _emission(Gen& g, const Json& n) { emitter(g, n, "Emission"); }
void _background(Gen& g, const Json& n) { emitter(g, n, "Background"); }

void _transparent(Gen& g, const Json& n) {
  // Every transparent or holdout node turns on the alpha flag.
  g.uses.alpha = true;
  std::string c = g.tmp("bsdf");
  g.emit("KVXClosure " + c + " = L.closure_none(); " + c + ".alpha = 0.0; " + c + ".specular = 0.0;");
  const Json& type = at(n, "type");
  // Only ShaderNodeBsdfTransparent publishes on BSDF; any other type, such as Holdout, publishes
  // on Holdout.
  g.set(n, type.is_string() && type == "ShaderNodeBsdfTransparent" ? "BSDF" : "Holdout", c, "SHADER", false);
}

void _mix_shader(Gen& g, const Json& n) {
  // The factor is saturated, so closure_mix always receives a value in 0..1.
  std::string f = g.var("float", "saturate(" + g.inp(n, "Fac", "VALUE") + ")");
  std::string a = g.inp(n, "Shader", "SHADER");
  std::string b = g.inp(n, "Shader_001", "SHADER");
  std::string m = g.var("closure", "L.closure_mix(" + a + ", " + b + ", " + f + ")");
  g.set(n, "Shader", m, "SHADER", false);
}

void _add_shader(Gen& g, const Json& n) {
  std::string a = g.inp(n, "Shader", "SHADER");
  std::string b = g.inp(n, "Shader_001", "SHADER");
  std::string m = g.var("closure", "L.closure_add(" + a + ", " + b + ")");
  g.set(n, "Shader", m, "SHADER", false);
}

void register_shaders() {
  node({"ShaderNodeBsdfPrincipled"}, _principled);
  node({"ShaderNodeBsdfDiffuse"}, _diffuse);
  // Two node types share _glossy, which accepts either colour socket name.
  node({"ShaderNodeBsdfAnisotropic", "ShaderNodeBsdfMetallic"}, _glossy);
  node({"ShaderNodeEmission"}, _emission);
  node({"ShaderNodeBackground"}, _background);
  node({"ShaderNodeBsdfTransparent", "ShaderNodeHoldout"}, _transparent);
  node({"ShaderNodeMixShader"}, _mix_shader);
  node({"ShaderNodeAddShader"}, _add_shader);
}

}  // namespace corvane_shader
