/*
 * Turns one glTF material object into a value record for an instance of the editor's glTF parent
 * materials. It picks the parent path from the shading kind, alpha mode and sidedness, or the
 * Substrate master, and then writes only the parameters that differ from the defaults it passes.
 * _gltf_values reads the material's extensions and fills the record through a ValueWriter, which
 * holds the record and the document's texture and sampler lists by reference. The writer's scalar,
 * vec and sw drop values within SAME_AS_DEFAULT of their default, and tmap writes a texture index
 * together with its UV-channel, tiling and transform companions. The unlit and specular-glossiness
 * branches return early, so nothing after them is written for those kinds.
 */
#include "editor_link/materials/gltf_values.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/materials/gltf_json.hpp"
#include "headless/subsystems.hpp"

namespace corvane_editor {

using corvane::Json;

namespace {

// Two values closer than this count as equal to the parent's default and are not written.
constexpr double SAME_AS_DEFAULT = 1e-8;

// glTF wrap code to the parents' tiling-method number; other codes (REPEAT) and none give 0.
double gl_tiling(const Json* code) {
  // An absent, null, text or boolean wrap code reads as REPEAT (0). Only arrays and objects reach
  // the error below.
  if (!code || code->is_null() || code->is_string() || code->is_boolean()) return 0.0;
  if (!code->is_number()) throw corvane::Error("a sampler wrap mode is a " + std::string(corvane::py_type_name(*code)));
  // Compared as a double, so 33071.0 matches but 33071.5 falls through to 0.
  const double c = code->get<double>();
  if (c == 33071) return 1.0;  // CLAMP_TO_EDGE
  if (c == 33648) return 2.0;  // MIRRORED_REPEAT
  return 0.0;
}

// Each element goes through corvane::to_float. An empty list gives an empty vector, and anything
// but a list raises.
std::vector<double> floats_of(const Json& v) {
  if (!v.is_array()) throw corvane::Error("expected a list of numbers, got a " + std::string(corvane::py_type_name(v)));
  std::vector<double> out;
  for (const Json& x : v) out.push_back(corvane::to_float(x));
  return out;
}

// The writers of one translation: they fill the record's maps and read the document's lists (read in
// place: a file's materials are translated one by one, and a copy of its lists for each would cost
// the square of its size).
struct ValueWriter {
  // The record being filled. The two lists below are the document's own, so the writer must not
  // outlive them.
  Json& rec;
  const Json& textures;
  const Json& samplers;

  // Example: v = 0.5 with d = 0.5 writes nothing. A NaN v is never written, since the comparison
  // is false.
  void scalar(const std::string& n, double v, double d) {
    if (std::fabs(v - d) > SAME_AS_DEFAULT) rec["scalars"][n] = v;
  }
  // A list shorter than the default is dropped unwritten. A longer one is cut to the default's
  // length and, if it differs, padded with 1.0 to four components. Example: EmissiveFactor
  // [0.5,0,0] against {0,0,0} is written as [0.5,0,0,1], while a three-component BaseColorFactor
  // against the four defaults is dropped.
  void vec(const std::string& n, std::vector<double> v, const std::vector<double>& d) {
    if (v.size() < d.size()) return;
    v.resize(d.size());
    bool differs = false;
    for (std::size_t i = 0; i < d.size(); ++i) differs = differs || std::fabs(v[i] - d[i]) > SAME_AS_DEFAULT;
    if (!differs) return;
    while (v.size() < 4) v.push_back(1.0);
    rec["vectors"][n] = v;
  }
  // Throws through floats_of when the JSON value is not a list.
  void vec(const std::string& n, const Json& v, const std::vector<double>& d) { vec(n, floats_of(v), d); }
  // The default is on, so sw(n, false) always writes false.
  void sw(const std::string& n, bool v, bool d = true) {
    if (v != d) rec["switches"][n] = v;
  }
  // A texture parameter with its UV channel, tiling and transform companions; whether one was set.
  bool tmap(const std::string& n, const Json* info) {
    // A missing or non-object info, or an index gltf_index rejects against the texture count,
    // writes nothing and reports false. The caller's switch then stays at its default or turns
    // off.
    if (!info || !info->is_object()) return false;
    const auto idx = gltf_index(gltf_member(*info, "index"), textures.size());
    if (!idx) return false;
    rec["textures"][n] = *idx;
    scalar(n + "_TexCoord", gltf_number(*info, "texCoord", 0), 0.0);
    // Safe to index: gltf_index checked idx against textures.size() above.
    const Json& tex = textures[static_cast<std::size_t>(*idx)];
    if (!tex.is_object()) throw corvane::Error("texture " + std::to_string(*idx) + " is not an object");
    const Json* sampler = nullptr;
    if (auto s = gltf_index(gltf_member(tex, "sampler"), samplers.size())) {
      sampler = &samplers[static_cast<std::size_t>(*s)];
      if (!sampler->is_object()) throw corvane::Error("sampler " + std::to_string(*s) + " is not an object");
    }
    // An empty JSON value is read in place of a missing sampler.
    const Json none;
    const Json& smp = sampler ? *sampler : none;
    // Written only when either axis is not REPEAT. Example: wrapS CLAMP_TO_EDGE with wrapT REPEAT
    // writes [1,0,0,0].
    vec(n + "_TilingMethod", std::vector<double>{gl_tiling(gltf_member(smp, "wrapS")), gl_tiling(gltf_member(smp, "wrapT")), 0.0, 0.0},
        {0, 0, 0, 0});
    const Json ext = gltf_object(*info, "extensions");
    if (auto tt = gltf_extension(ext, "KHR_texture_transform")) {
      const Json* off = gltf_member(*tt, "offset");
      const Json* sc = gltf_member(*tt, "scale");
      // An absent or falsy offset or scale takes the identity values. Lists longer than two are
      // cut to two.
      std::vector<double> o = off && corvane::truthy(*off) ? floats_of(*off) : std::vector<double>{0, 0};
      std::vector<double> s = sc && corvane::truthy(*sc) ? floats_of(*sc) : std::vector<double>{1, 1};
      if (o.size() > 2) o.resize(2);
      if (s.size() > 2) s.resize(2);
      o.insert(o.end(), s.begin(), s.end());
      // Example: offset [0.1,0.2] with scale [2,2] gives [0.1,0.2,2,2] and is written. A
      // one-component offset gives three values, which vec drops.
      vec(n + "_OffsetScale", o, {0, 0, 1, 1});
      scalar(n + "_Rotation", gltf_number(*tt, "rotation", 0.0), 0.0);
    }
    return true;
  }
};

// A missing alphaMode, or any scalar other than "MASK" or "BLEND", is opaque (0). Only arrays and
// objects raise.
int alpha_mode_of(const Json& gm) {
  const Json* a = gltf_member(gm, "alphaMode");
  if (!a) return 0;
  if (a->is_array() || a->is_object()) throw corvane::Error("alphaMode is a " + std::string(corvane::py_type_name(*a)));
  if (*a == "MASK") return 1;
  if (*a == "BLEND") return 2;
  return 0;
}

// A texture-info member of `o`, or nullptr.
const Json* tex_info(const Json& o, std::string_view key) { return gltf_member(o, key); }

}  // namespace

Json _gltf_values(const Json& gm, const Json& js, bool sub) {
  if (!gm.is_object()) throw corvane::Error("a glTF material is a " + std::string(corvane::py_type_name(gm)) + ", not an object");
  const Json ext = gltf_object(gm, "extensions");
  const Json pbr = gltf_object(gm, "pbrMetallicRoughness");
  const int am = alpha_mode_of(gm);
  const Json* ds_v = gltf_member(gm, "doubleSided");
  const bool ds = ds_v && corvane::truthy(*ds_v);
  // Presence of the key alone marks unlit, whatever its value.
  const bool unlit = ext.contains("KHR_materials_unlit");
  const auto sg = gltf_extension(ext, "KHR_materials_pbrSpecularGlossiness");
  const auto tr = gltf_extension(ext, "KHR_materials_transmission");
  const auto cc = gltf_extension(ext, "KHR_materials_clearcoat");
  const auto sh = gltf_extension(ext, "KHR_materials_sheen");
  const bool sb = !sub;  // the texture switches' default: off under Substrate

  Json rec = Json::object();
  rec["parent"] = nullptr;
  rec["blend"] = nullptr;
  rec["two_sided"] = nullptr;
  rec["scalars"] = Json::object();
  rec["vectors"] = Json::object();
  rec["switches"] = Json::object();
  rec["textures"] = Json::object();
  ValueWriter w{rec, gltf_list(js, "textures"), gltf_list(js, "samplers")};

  // Precedence when several extensions are present: unlit, then specular-glossiness, then
  // transmission, clear coat and sheen. The transmission, clear-coat and sheen blocks below follow
  // the same order.
  const char* kind = unlit ? "Unlit" : sg ? "SpecularGlossiness" : tr ? "Transmission" : cc ? "ClearCoat" : sh ? "Sheen" : "Default";
  static const char* const ALPHA[] = {"_Opaque", "_Mask", "_Blend"};
  // Example: a double-sided transmission material gives "MI_Transmission_DS" with no alpha suffix.
  // A one-sided masked default gives "MI_Default_Mask".
  const std::string mi_name = std::string("MI_") + kind + (tr && !unlit && !sg ? "" : ALPHA[am]) + (ds ? "_DS" : "");
  // Unlit materials always take a classic instance, even under Substrate.
  if (sub && !unlit) {
    rec["parent"] = "/InterchangeAssets/gltf/Substrate/M_GLTF.M_GLTF";
    // Any alpha mode other than opaque, or any transmission, makes the Substrate instance
    // translucent.
    rec["blend"] = am != 0 || tr ? "BLEND_TRANSLUCENT_COLORED_TRANSMITTANCE" : "BLEND_OPAQUE";
    rec["two_sided"] = ds;
    rec["switches"]["bHasDiffuseSpecGloss"] = sg.has_value();
  } else {
    rec["parent"] = "/InterchangeAssets/gltf/MaterialInstances/" + mi_name + "." + mi_name;
  }

  // Compared against 0.0 rather than the 0.5 fallback, so a masked material always carries a
  // nonzero cutoff.
  if (!unlit && am == 1) w.scalar("AlphaCutoff", gltf_number(gm, "alphaCutoff", 0.5), 0.0);
  w.scalar("AlphaMode", am, 0.0);

  // An unlit material gets only its base colour, texture and alpha values.
  if (unlit) {
    w.sw("bHasBaseColorTexture", w.tmap("BaseColorTexture", tex_info(pbr, "baseColorTexture")), sb);
    w.vec("BaseColorFactor", pbr.contains("baseColorFactor") ? pbr["baseColorFactor"] : Json{1, 1, 1, 1}, {1, 1, 1, 1});
    return rec;
  }

  w.sw("bHasNormalTexture", w.tmap("NormalTexture", tex_info(gm, "normalTexture")), sb);
  const Json* nt = tex_info(gm, "normalTexture");
  // The scale is read only from an object-valued normalTexture. Otherwise 1.0 is used, which
  // writes nothing.
  w.scalar("NormalScale", nt && nt->is_object() ? gltf_number(*nt, "scale", 1.0) : 1.0, 1.0);
  if (!tr) {
    w.sw("bHasEmissiveTexture", w.tmap("EmissiveTexture", tex_info(gm, "emissiveTexture")), sb);
    w.vec("EmissiveFactor", gm.contains("emissiveFactor") ? gm["emissiveFactor"] : Json{0, 0, 0}, {0, 0, 0});
    const auto es = gltf_extension(ext, "KHR_materials_emissive_strength");
    w.scalar("EmissiveStrength", es ? gltf_number(*es, "emissiveStrength", 1.0) : 1.0, 1.0);
  } else {
    // Transmission materials get no emissive values and turn the emissive switch off explicitly.
    w.sw("bHasEmissiveTexture", false);
  }
  w.sw("bHasOcclusionTexture", w.tmap("OcclusionTexture", tex_info(gm, "occlusionTexture")), sb);
  const Json* ot = tex_info(gm, "occlusionTexture");
  w.scalar("OcclusionStrength", ot && ot->is_object() ? gltf_number(*ot, "strength", 1.0) : 1.0, 1.0);

  // Specular-glossiness replaces metallic-roughness and skips every later extension.
  if (sg) {
    const bool d = w.tmap("DiffuseTexture", tex_info(*sg, "diffuseTexture"));
    w.vec("DiffuseFactor", sg->contains("diffuseFactor") ? (*sg)["diffuseFactor"] : Json{1, 1, 1, 1}, {1, 1, 1, 1});
    const bool s = w.tmap("SpecularGlossinessTexture", tex_info(*sg, "specularGlossinessTexture"));
    w.vec("SpecFactor", sg->contains("specularFactor") ? (*sg)["specularFactor"] : Json{1, 1, 1}, {1, 1, 1});
    w.scalar("GlossinessFactor", gltf_number(*sg, "glossinessFactor", 1.0), 1.0);
    w.sw("bHasDiffuseSpecGlossTexture", d || s, sb);
    return rec;
  }

  w.sw("bHasBaseColorTexture", w.tmap("BaseColorTexture", tex_info(pbr, "baseColorTexture")), sb);
  w.vec("BaseColorFactor", pbr.contains("baseColorFactor") ? pbr["baseColorFactor"] : Json{1, 1, 1, 1}, {1, 1, 1, 1});
  w.sw("bHasMetallicRoughnessTexture", w.tmap("MetallicRoughnessTexture", tex_info(pbr, "metallicRoughnessTexture")), sb);
  w.scalar("MetallicFactor", gltf_number(pbr, "metallicFactor", 1.0), 1.0);
  w.scalar("RoughnessFactor", gltf_number(pbr, "roughnessFactor", 1.0), 1.0);

  if (const auto sp = gltf_extension(ext, "KHR_materials_specular")) {
    w.sw("bHasSpecularTexture", w.tmap("SpecularTexture", tex_info(*sp, "specularTexture")), sb);
    // An absent specularFactor reads as 1.0, which differs from the 0.5 compared against, so it is
    // written.
    w.scalar("SpecularFactor", gltf_number(*sp, "specularFactor", 1.0), 0.5);
    w.sw("bHasSpecularColorTexture", w.tmap("SpecularColorTexture", tex_info(*sp, "specularColorTexture")), sb);
    w.vec("SpecularColorFactor", sp->contains("specularColorFactor") ? (*sp)["specularColorFactor"] : Json{1, 1, 1}, {1, 1, 1});
  } else {
    w.sw("bHasSpecularTexture", false);
    w.sw("bHasSpecularColorTexture", false);
  }

  if (const auto ir = gltf_extension(ext, "KHR_materials_iridescence")) {
    w.scalar("IridescenceIOR", gltf_number(*ir, "iridescenceIor", 1.3), 1.3);
    const bool t = w.tmap("IridescenceTexture", tex_info(*ir, "iridescenceTexture"));
    w.scalar("IridescenceFactor", gltf_number(*ir, "iridescenceFactor", 0.0), 0.0);
    // The thickness texture does not feed the switch below. Only the iridescence texture does.
    w.tmap("IridescenceThicknessTexture", tex_info(*ir, "iridescenceThicknessTexture"));
    w.scalar("IridescenceThicknessMinimum", gltf_number(*ir, "iridescenceThicknessMinimum", 100.0), 100.0);
    w.scalar("IridescenceThicknessMaximum", gltf_number(*ir, "iridescenceThicknessMaximum", 400.0), 400.0);
    w.sw("bHasIridescence", t, sb);
  } else {
    w.sw("bHasIridescence", false);
  }

  if (const auto an = gltf_extension(ext, "KHR_materials_anisotropy")) {
    const bool t = w.tmap("AnisotropyTexture", tex_info(*an, "anisotropyTexture"));
    w.scalar("AnisotropyStrength", gltf_number(*an, "anisotropyStrength", 0.0), 0.0);
    const double rot = gltf_number(*an, "anisotropyRotation", 0.0);
    w.scalar("AnisotropyRotation", rot, 0.0);
    // On when there is an anisotropy texture or a nonzero rotation.
    w.sw("bHasAnisotropyTextureAndOrRotation", t || rot != 0, sb);
  } else {
    w.sw("bHasAnisotropyTextureAndOrRotation", false);
  }

  if (ext.contains("KHR_materials_ior")) {
    const auto ior = gltf_extension(ext, "KHR_materials_ior");
    // The key is present, but gltf_extension gave no object for it.
    if (!ior) throw corvane::Error("KHR_materials_ior is null");
    w.scalar("IOR", gltf_number(*ior, "ior", 1.5), 1.5);
  }

  if (const auto vol = gltf_extension(ext, "KHR_materials_volume")) {
    const bool t = w.tmap("ThicknessTexture", tex_info(*vol, "thicknessTexture"));
    w.scalar("ThicknessFactor", gltf_number(*vol, "thicknessFactor", 0.0), 0.0);
    // glTF's own default is an infinite distance, which the parent cannot show: without a distance
    // the parent's value stays.
    if (vol->contains("attenuationDistance")) w.scalar("AttenuationDistance", gltf_number(*vol, "attenuationDistance", 0.0), 10.0);
    w.vec("AttenuationColor", vol->contains("attenuationColor") ? (*vol)["attenuationColor"] : Json{1, 1, 1}, {1, 1, 1});
    w.sw("bHasThicknessTexture", t, sb);
  }

  if (tr) {
    w.sw("bHasTransmissionTexture", w.tmap("TransmissionTexture", tex_info(*tr, "transmissionTexture")), sb);
    w.scalar("TransmissionFactor", gltf_number(*tr, "transmissionFactor", 0.0), 0.0);
    // Forces AlphaMode into the record even for opaque (0.0), which scalar() would have skipped.
    // BLEND is already written above.
    if (am != 2) rec["scalars"]["AlphaMode"] = static_cast<double>(am);
  } else if (cc) {
    const bool a = w.tmap("ClearCoatTexture", tex_info(*cc, "clearcoatTexture"));
    w.scalar("ClearCoatFactor", gltf_number(*cc, "clearcoatFactor", 0.0), 0.0);
    const bool b = w.tmap("ClearCoatRoughnessTexture", tex_info(*cc, "clearcoatRoughnessTexture"));
    w.scalar("ClearCoatRoughnessFactor", gltf_number(*cc, "clearcoatRoughnessFactor", 0.0), 0.0);
    const bool c = w.tmap("ClearCoatNormalTexture", tex_info(*cc, "clearcoatNormalTexture"));
    const Json* cn = tex_info(*cc, "clearcoatNormalTexture");
    w.scalar("ClearCoatNormalScale", cn && cn->is_object() ? gltf_number(*cn, "scale", 1.0) : 1.0, 1.0);
    w.sw("bHasClearCoatTexture", a || b || c, sb);
  } else if (sh) {
    const bool a = w.tmap("SheenColorTexture", tex_info(*sh, "sheenColorTexture"));
    w.vec("SheenColorFactor", sh->contains("sheenColorFactor") ? (*sh)["sheenColorFactor"] : Json{0, 0, 0}, {0, 0, 0});
    const bool b = w.tmap("SheenRoughnessTexture", tex_info(*sh, "sheenRoughnessTexture"));
    w.scalar("SheenRoughnessFactor", gltf_number(*sh, "sheenRoughnessFactor", 0.0), 0.0);
    w.sw("bHasSheenTexture", a || b, sb);
  }
  return rec;
}

// Any std::exception while reading the variable counts as Substrate on.
bool _substrate() {
  try {
    return unreal::SystemLibrary::get_console_variable_int_value("r.Substrate") != 0;
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace corvane_editor
