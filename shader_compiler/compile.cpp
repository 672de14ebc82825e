/*
 * Compiles one node tree into an HLSL program with its material description. compile_impl runs the
 * generator, then derives the outputs and the blend mode from the closure and the tree's settings.
 * It appends the body, the output assignments and an optional displacement program to the head.
 * The head is written only after every output has made its requests, because it reads the
 * generator's structs and needed functions.
 */
#include "shader_compiler/compile.hpp"

#include "shader_compiler/gen.hpp"
#include "shader_compiler/library.hpp"
#include "shader_compiler/program.hpp"
#include "shader_compiler/types.hpp"

namespace corvane_shader {

// Lays out the header, each struct once in set order, the closure struct, then one struct KVX. KVX
// holds the resolved library functions, the closure functions and extra_lib, and generated code
// calls them through the global instance L as L.name.
std::string program_head(std::string_view header, const std::set<std::string>& structs,
                         const std::set<std::string>& need, std::string_view extra_lib) {
  std::string s(header);
  s += '\n';
  for (const auto& name : structs) {
    s += lib_struct(name);
    s += '\n';
  }
  s += CLOSURE;
  s += "\nstruct KVX {\n";
  bool first = true;
  for (const auto& text : lib_resolve(need)) {
    if (!first) s += '\n';
    s += text;
    first = false;
  }
  s += '\n';
  s += CLOSURE_LIB;
  s += extra_lib;
  s += "\n};\nKVX L;";
  return s;
}

namespace {
const Json* settings_of(const Json& ir) {
  const Json* s = find(ir, "settings");
  // A null settings value counts as absent; any other value that is not a mapping is rejected.
  if (s && s->is_null()) return nullptr;
  if (s && !s->is_object()) throw TypeError("'settings' must be a mapping");
  return s;
}

Json output_spec(const char* name, const char* type, const char* property, std::string expr) {
  Json o = Json::object();
  o["name"] = name;
  o["type"] = type;
  o["property"] = property;
  o["expr"] = std::move(expr);
  return o;
}

Json compile_impl(const Json& ir, const std::string& mode, bool use_params) {
  Gen g(ir, mode, use_params);
  RunResult r = g.run();
  const Json* settings = settings_of(ir);
  const Json* culling = settings ? find(*settings, "backface_culling") : nullptr;
  bool emission = mode == "emission";

  Json outputs = Json::array();
  Json material = Json::object();
  material["shading"] = emission ? "unlit" : "default_lit";
  material["blend"] = "opaque";
  // Two-sided unless backface_culling is present and truthy.
  material["two_sided"] = !(culling && truthy(*culling));
  material["tangent_space_normal"] = true;
  std::string result;

  if (emission) {
    result = *r.base;
  } else {
    const std::string& c = *r.closure;
    result = c + ".base";
    outputs.push_back(output_spec("OutMetallic", "float", "metallic", c + ".metallic"));
    outputs.push_back(output_spec("OutRoughness", "float", "roughness", c + ".roughness"));
    outputs.push_back(output_spec("OutSpecular", "float", "specular", c + ".specular"));
    if (g.uses.emission) outputs.push_back(output_spec("OutEmissive", "float3", "emissive", c + ".emission"));
    material["tangent_space_normal"] = false;
    // Nf becomes a variable here, after run, so that the facing normal is the fallback when no
    // node set a normal.
    std::string nf = g.var("float3", g.geo("Nf"));
    outputs.push_back(output_spec("OutNormal", "float3", "normal",
                                  "((" + c + ".has_normal > 0.0) ? float3(" + c + ".normal.x, -" + c + ".normal.y, " +
                                      c + ".normal.z) : float3(" + nf + ".x, -" + nf + ".y, " + nf + ".z))"));
    if (g.uses.alpha) {
      const Json* blend = settings ? find(*settings, "blend") : nullptr;
      // Only the exact string BLENDED gives translucent. Any other blend, or none, is masked:
      // alpha becomes a dither over pixel position and temporal index, clipped at 0.5.
      bool translucent = blend && blend->is_string() && *blend == "BLENDED";
      material["blend"] = translucent ? "translucent" : "masked";
      std::string op = c + ".alpha";
      if (!translucent) {
        g.add_input("pixpos", Json{{"kind", "pixel_position"}});
        g.add_input("taaidx", Json{{"kind", "temporal_index"}});
        g.use("dither_coverage");
        op = "L.dither_coverage(" + op + ", pixpos, taaidx)";
        material["clip"] = 0.5;
      }
      outputs.push_back(output_spec("OutOpacity", "float", "opacity", op));
    }
    if (g.uses.coat) {
      material["shading"] = "clear_coat";
      outputs.push_back(output_spec("OutCoat", "float", "clear_coat", c + ".coat"));
      outputs.push_back(output_spec("OutCoatRoughness", "float", "clear_coat_roughness", c + ".coat_roughness"));
    }
  }

  // Written after the outputs, so the requests added for opacity dithering are included.
  std::string code = program_head(HEADER, g.structs, g.need);
  code.reserve(code.size() + g.lines.text().size() + 4096);  // and room for the outputs
  code += g.lines.text();
  for (const auto& o : outputs)
    code += "\n  " + o["name"].get<std::string>() + " = " + o["expr"].get<std::string>() + ";";
  code += "\n  return " + result + ";";

  Json inputs = g.inputs.take();

  Json disp = nullptr;
  const Json* d = find(at(ir, "out"), "displacement");
  std::string method = displacement_method(ir);
  // A bump-only tree gets its effect through the normal in run. A separate displacement program is
  // built only for DISPLACEMENT or BOTH outside emission mode.
  if (!emission && d && truthy(*d) && (method == "DISPLACEMENT" || method == "BOTH")) {
    Json rec = _displacement(ir, use_params);
    // The displacement program's params and warnings join this program's own before params are
    // taken below.
    for (auto& [name, v] : rec["params"].items()) g.params.set(name, std::move(v));
    for (const auto& w : rec["warnings"]) g.warnings.push_back(w.get<std::string>());
    disp = Json::object();
    disp.get_ref<Json::object_t&>().reserve(3);
    disp["code"] = std::move(rec["code"]);
    disp["inputs"] = std::move(rec["inputs"]);
    disp["magnitude"] = std::move(rec["magnitude"]);
  }

  // Room for every member first: a growing ordered object copies the members it holds.
  Json res = Json::object();
  res.get_ref<Json::object_t&>().reserve(7);
  res["code"] = std::move(code);
  res["inputs"] = std::move(inputs);
  res["outputs"] = std::move(outputs);
  res["material"] = std::move(material);
  res["warnings"] = std::move(g.warnings);
  res["params"] = g.params.take();
  res["displacement"] = std::move(disp);
  return res;
}
}  // namespace

Json compile(const Json& ir, const std::string& mode, bool use_params) {
  return guarded([&] { return compile_impl(ir, mode, use_params); });
}

}  // namespace corvane_shader
