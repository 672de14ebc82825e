/*
 * Builds the displacement parent material and keeps it up to date. _disp_master compares the
 * asset's "TremselMaster" metadata tag with DISP_MASTER_VERSION to decide whether to create or
 * rebuild it. _build_disp_master then empties the graph and uses Builder to lay out one texture
 * block per glTF map. Each block is combined with its factor and fed into a MakeMaterialAttributes
 * node, whose output becomes the material's attributes. The height block maps the sampled height
 * through mid-level, scale and range into the displacement input.
 */
#include "editor_link/graphmat/disp_master.hpp"

#include <any>
#include <optional>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "editor_link/log.hpp"
#include "headless/asset_query.hpp"
#include "headless/import_task.hpp"
#include "headless/packages.hpp"
#include "headless/textures.hpp"

namespace corvane_editor {

using unreal::LinearColor;
using unreal::MaterialEditingLibrary;
using unreal::MaterialSamplerType;
using unreal::Ref;
using Expr = Ref<unreal::MaterialExpression>;
using Props = std::vector<std::pair<std::string, std::any>>;
// An expression's output, or nothing for an input left unconnected.
using Pin = std::optional<std::pair<Expr, std::string>>;

namespace {

// The parent graph's builder: one material, the helpers of the graph, the plugin content it uses.
struct Builder {
  // The material every node is created in.
  Ref<unreal::Material> m;
  // The UV-transform material function that each texture block calls.
  Ref<unreal::Object> transform_uvs;

  // The class is named by suffix: "Multiply" becomes MaterialExpressionMultiply; x and y place the
  // node in the graph editor.
  Expr node(const std::string& cls, int x, int y, const Props& props = {}) {
    Expr e = MaterialEditingLibrary::create_material_expression(
        m, unreal::material_expression_class("MaterialExpression" + cls), x, y);
    if (!props.empty()) e->set_editor_properties(props);
    return e;
  }
  // A refused connection raises, naming both ends, and leaves the graph partly built.
  void link(const Expr& a, const std::string& out, const Expr& b, const std::string& pin) {
    if (!MaterialEditingLibrary::connect_material_expressions(a, out, b, pin))
      throw corvane::Error("displacement master: can't connect " + a->get_name() + "." + out + " -> " + b->get_name() +
                           "." + pin);
  }
  Expr scalar(const std::string& name, double v, int x, int y) {
    return node("ScalarParameter", x, y, {{"parameter_name", name}, {"default_value", v}});
  }
  Expr vector(const std::string& name, LinearColor v, int x, int y) {
    return node("VectorParameter", x, y, {{"parameter_name", name}, {"default_value", v}});
  }
  // An input left as std::nullopt stays unconnected, so the node uses its own constant for that
  // pin, set through props such as const_b.
  Expr op(const std::string& cls, const Pin& a, const Pin& b, int x, int y, const Props& props = {}) {
    Expr e = node(cls, x, y, props);
    if (a) link(a->first, a->second, e, "A");
    if (b) link(b->first, b->second, e, "B");
    return e;
  }
  // The texture block of `param` on row y: its four UV parameters, the UV transform and the sample.
  Expr sample(const std::string& param, MaterialSamplerType sampler, const std::string& tex, int y) {
    Expr offset_scale = vector(param + "_OffsetScale", {0, 0, 1, 1}, -2600, y);
    Expr rotation = scalar(param + "_Rotation", 0.0, -2600, y + 160);
    Expr texcoord = scalar(param + "_TexCoord", 0.0, -2600, y + 240);
    Expr tiling = vector(param + "_TilingMethod", {0, 0, 0, 0}, -2600, y + 320);
    Expr fn = node("MaterialFunctionCall", -2250, y, {{"material_function", transform_uvs}});
    link(offset_scale, "R", fn, "Offset_X");
    link(offset_scale, "G", fn, "Offset_Y");
    link(offset_scale, "B", fn, "Scale_X");
    link(offset_scale, "A", fn, "Scale_Y");
    link(rotation, "", fn, "Rotation");
    link(texcoord, "", fn, "TexCoord");
    link(tiling, "", fn, "TilingMethod");
    Expr t = node("TextureSampleParameter2D", -1900, y,
                  {{"parameter_name", param}, {"sampler_type", sampler}, {"texture", unreal::load_asset(tex)}});
    link(fn, "UVs", t, "UVs");
    return t;
  }
};

// An empty output name selects the node's default output.
Pin at(const Expr& e, const std::string& out = "") { return std::make_pair(e, out); }

}  // namespace

void _build_disp_master(const Ref<unreal::Material>& m) {
  // Emptying the graph first keeps a rebuild from piling new nodes onto the old ones.
  MaterialEditingLibrary::delete_all_material_expressions(m);
  Builder b{m, unreal::load_asset(std::string(GLTF_ASSETS) + "/MaterialFunctions/MF_TransformUVs")};
  const std::string white_srgb = std::string(GLTF_ASSETS) + "/Textures/T_White_srgb";
  const std::string white_linear = std::string(GLTF_ASSETS) + "/Textures/T_White_Linear";
  const std::string flat_normal = std::string(GLTF_ASSETS) + "/Textures/T_Generic_N";
  using S = MaterialSamplerType;
  // Used by ops whose B input stays unconnected, making that input 0.5.
  const Props half_b = {{"const_b", 0.5}};

  Expr mma = b.node("MakeMaterialAttributes", 0, 0);

  Expr base = b.sample("BaseColorTexture", S::SAMPLERTYPE_COLOR, white_srgb, -2000);
  Expr base_factor = b.vector("BaseColorFactor", {1, 1, 1, 1}, -1900, -1650);
  b.link(b.op("Multiply", at(base, "RGB"), at(base_factor, "RGB"), -1300, -2000), "", mma, "BaseColor");
  Expr opacity = b.op("Multiply", at(base, "A"), at(base_factor, "A"), -1300, -1800);
  b.link(opacity, "", mma, "Opacity");
  Expr cutoff = b.scalar("AlphaCutoff", 0.5, -1600, -1600);
  Expr cut = b.op("Subtract", at(opacity), at(cutoff), -1100, -1700);
  // OpacityMask = opacity - cutoff + 0.5 is compared with the 0.5 clip value set below. With
  // cutoff 0.5, opacity 0.7 gives 0.7 and is kept; 0.3 gives 0.3 and is clipped.
  b.link(b.op("Add", at(cut), std::nullopt, -900, -1700, half_b), "", mma, "OpacityMask");

  Expr mr = b.sample("MetallicRoughnessTexture", S::SAMPLERTYPE_LINEAR_COLOR, white_linear, -1200);
  Expr metallic = b.scalar("MetallicFactor", 1.0, -1600, -1000);
  // Metallic is read from the blue channel and roughness from the green one, as glTF packs them.
  b.link(b.op("Multiply", at(mr, "B"), at(metallic), -1300, -1200), "", mma, "Metallic");
  Expr roughness = b.scalar("RoughnessFactor", 1.0, -1600, -900);
  b.link(b.op("Multiply", at(mr, "G"), at(roughness), -1300, -1050), "", mma, "Roughness");

  Expr specular = b.scalar("SpecularFactor", 1.0, -1600, -800);
  // A SpecularFactor of 1.0 gives specular 0.5.
  b.link(b.op("Multiply", at(specular), std::nullopt, -1300, -800, half_b), "", mma, "Specular");

  Expr normal = b.sample("NormalTexture", S::SAMPLERTYPE_NORMAL, flat_normal, -400);
  Expr normal_scale = b.scalar("NormalScale", 1.0, -1600, -100);
  // The normal scale applies to X and Y only: the multiplier is (s, s, 1), so a scale of 2 gives
  // (2, 2, 1).
  Expr pair = b.op("AppendVector", at(normal_scale), at(normal_scale), -1400, -100);
  Expr one = b.node("Constant", -1400, 0, {{"r", 1.0}});
  Expr triple = b.op("AppendVector", at(pair), at(one), -1250, -100);
  b.link(b.op("Multiply", at(normal, "RGB"), at(triple), -1100, -400), "", mma, "Normal");

  Expr emissive = b.sample("EmissiveTexture", S::SAMPLERTYPE_COLOR, white_srgb, 400);
  // The factor defaults to black, so the emissive texture shows nothing until the factor is set.
  Expr emissive_factor = b.vector("EmissiveFactor", {0, 0, 0, 1}, -1600, 700);
  Expr emissive_colour = b.op("Multiply", at(emissive, "RGB"), at(emissive_factor, "RGB"), -1300, 400);
  Expr strength = b.scalar("EmissiveStrength", 1.0, -1600, 850);
  b.link(b.op("Multiply", at(emissive_colour), at(strength), -1100, 400), "", mma, "EmissiveColor");

  Expr occlusion = b.sample("OcclusionTexture", S::SAMPLERTYPE_LINEAR_COLOR, white_linear, 1200);
  // A is 1 and B is occlusion R. Strength 0 gives 1, meaning no occlusion, and strength 1 gives
  // the texture's value.
  Expr lerp = b.op("LinearInterpolate", std::nullopt, at(occlusion, "R"), -1300, 1200, {{"const_a", 1.0}});
  b.link(b.scalar("OcclusionStrength", 1.0, -1600, 1500), "", lerp, "Alpha");
  b.link(lerp, "", mma, "AmbientOcclusion");

  Expr height = b.sample("DisplacementTexture", S::SAMPLERTYPE_LINEAR_GRAYSCALE, DISP_HEIGHT_DEFAULT, 2000);
  Expr mid = b.scalar("DisplacementMidlevel", 0.5, -1600, 2300);
  Expr scale = b.scalar("DisplacementScale", 0.0, -1600, 2400);
  Expr range = b.scalar("DisplacementRange", DISP_RANGE_MIN, -1600, 2500);
  Expr centred = b.op("Subtract", at(height, "R"), at(mid), -1300, 2000);
  Expr scaled = b.op("Multiply", at(centred), at(scale), -1100, 2000);
  Expr ranged = b.op("Divide", at(scaled), at(range), -900, 2000);
  // Displacement = (h - mid) * scale / range + 0.5. For h 1, mid 0.5, scale 4 and range 8 this is
  // 0.75. The default scale of 0 gives a constant 0.5.
  b.link(b.op("Add", at(ranged), std::nullopt, -700, 2000, half_b), "", mma, "Displacement");

  // Switched on so that the one attributes output connected below drives the whole material.
  m->set_editor_property("use_material_attributes", true);
  if (!MaterialEditingLibrary::connect_material_property(mma, "", unreal::MaterialProperty::MP_MATERIAL_ATTRIBUTES))
    throw corvane::Error("displacement master: can't connect the material attributes");
  m->set_editor_properties({{"enable_tessellation", true},
                            {"opacity_mask_clip_value", 0.5},
                            {"displacement_scaling", unreal::DisplacementScaling{DISP_RANGE_MIN, 0.5}}});
  MaterialEditingLibrary::set_material_usage(m, unreal::MaterialUsage::MATUSAGE_NANITE);
  MaterialEditingLibrary::recompile_material(m);
}

Ref<unreal::Material> _disp_master(SaveLater* later) {
  Ref<unreal::Material> m;
  bool made = false;
  if (unreal::EditorAssetLibrary::does_asset_exist(DISP_MASTER)) {
    m = unreal::load_asset(DISP_MASTER).cast<unreal::Material>();
    // An asset of another class at that path raises rather than being overwritten.
    if (m.is_none()) throw corvane::Error(DISP_MASTER + " is taken by an asset that is not a material");
    // A material whose tag matches is returned without being touched, so `later` is not used.
    if (unreal::EditorAssetLibrary::get_metadata_tag(m, "TremselMaster") == DISP_MASTER_VERSION) return m;
  } else {
    m = unreal::AssetToolsHelpers::get_asset_tools()
            .create_asset("M_Tremsel_Displaced", MASTER_DIR, unreal::Material::static_class())
            .cast<unreal::Material>();
    if (m.is_none()) throw corvane::Error("could not create " + DISP_MASTER);
    made = true;
    // A material created here is removed when the put-back undoes the request.
    if (later) later->task.drop_on_undo(*m.get());
  }
  // One rebuilt from an older version is an upgrade that stays whatever becomes of the request.
  if (!made) later = nullptr;
  // The default height texture, which the graph loads as the DisplacementTexture default, is
  // readied first with the same `later`.
  _height_default(later);
  _build_disp_master(m);
  unreal::EditorAssetLibrary::set_metadata_tag(m, "TremselMaster", DISP_MASTER_VERSION);
  // With `later` cleared for a rebuilt material, the material is saved at once.
  SaveLater::save(later, m);
  _log("displacement master ready: " + DISP_MASTER);
  return m;
}

}  // namespace corvane_editor
