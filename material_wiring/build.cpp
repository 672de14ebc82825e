/*
 * Rebuilds an editor material's expression graph from a compiled-graph JSON record. check reads
 * every field that build later reads, through key, text, list, lookup and check_feed, so a
 * malformed record throws before delete_all_material_expressions empties the old graph. build then
 * applies the material settings and creates the main Custom expression, with one input per input
 * spec and one extra output per output spec. It feeds those inputs through _feed and routes the
 * main result and each output into a Make Material Attributes expression that drives the material
 * attributes property. A truthy "displacement" record adds a second Custom expression wired to the
 * Displacement pin.
 */
#include <nlohmann/json.hpp>

#include <array>
#include <utility>

#include "common/pyvalue.hpp"
#include "material_wiring/feed.hpp"
#include "material_wiring/spec_access.hpp"
#include "material_wiring/wiring.hpp"

namespace corvane_wiring {

using corvane::Json;
using unreal::MaterialEditingLibrary;
using unreal::Ref;
using Expr = Ref<unreal::MaterialExpression>;

namespace {

// The Make Material Attributes input of each property key.
constexpr std::array<std::pair<std::string_view, const char*>, 11> PINS = {{
    {"base", "BaseColor"},
    {"metallic", "Metallic"},
    {"roughness", "Roughness"},
    {"specular", "Specular"},
    {"emissive", "EmissiveColor"},
    {"normal", "Normal"},
    {"opacity", "Opacity"},
    {"opacity_mask", "OpacityMask"},
    {"clear_coat", "ClearCoat"},
    {"clear_coat_roughness", "ClearCoatRoughness"},
    {"displacement", "Displacement"},
}};

// The HLSL result types an output may declare; any other name, such as "float2", makes lookup
// raise LookupError.
constexpr std::array<std::pair<std::string_view, unreal::CustomMaterialOutputType>, 2> OUT_TYPES = {{
    {"float", unreal::CustomMaterialOutputType::CMOT_FLOAT1},
    {"float3", unreal::CustomMaterialOutputType::CMOT_FLOAT3},
}};

constexpr std::array<std::pair<std::string_view, unreal::MaterialShadingModel>, 3> SHADING = {{
    {"default_lit", unreal::MaterialShadingModel::MSM_DEFAULT_LIT},
    {"unlit", unreal::MaterialShadingModel::MSM_UNLIT},
    {"clear_coat", unreal::MaterialShadingModel::MSM_CLEAR_COAT},
}};

constexpr std::array<std::pair<std::string_view, unreal::BlendMode>, 3> BLEND = {{
    {"opaque", unreal::BlendMode::BLEND_OPAQUE},
    {"masked", unreal::BlendMode::BLEND_MASKED},
    {"translucent", unreal::BlendMode::BLEND_TRANSLUCENT},
}};

// Linear scan that returns the first matching entry's value as a pointer into the table, or
// nullptr. The tables are namespace-scope constexpr arrays, so the pointer stays valid for the
// whole program.
template <class Table>
auto find_in(const Table& t, std::string_view k) -> decltype(&t[0].second) {
  for (const auto& [name, value] : t)
    if (name == k) return &value;
  return nullptr;
}

// A table entry, or LookupError naming the key and the table.
template <class Table>
auto lookup(const Table& t, const std::string& k, const char* what) {
  // lookup returns a copy of the value, not the pointer, so callers get the enum or pin name
  // directly.
  auto* v = find_in(t, k);
  if (!v) throw LookupError("unknown " + std::string(what) + " " + corvane::repr_str(k));
  return *v;
}

// A missing member raises LookupError through key; a present member that is not an array raises
// corvane::Error naming its Python type.
const Json& list(const Json& obj, const char* name) {
  const Json& v = key(obj, name);
  if (!v.is_array()) throw corvane::Error("'" + std::string(name) + "' must be a list, not " + corvane::py_type_name(v));
  return v;
}

// The property an output lands on: a masked material's opacity goes to the opacity mask.
std::string property_of(const Json& out, const Json& mat) {
  std::string prop = text(out, "property");
  // The blend is read from the material record, so the same output spec lands on different pins.
  // For example, property "opacity" with blend "masked" becomes "opacity_mask", whose pin is
  // OpacityMask; with blend "translucent" it stays Opacity.
  if (prop == "opacity" && text(mat, "blend") == "masked") prop = "opacity_mask";
  return prop;
}

// A key that is present but falsy (per corvane::truthy) means no displacement program. check and
// build both use this test, so they always agree on whether the displacement record is read.
bool has_displacement(const Json& comp) { return comp.contains("displacement") && corvane::truthy(comp["displacement"]); }

// Reads everything build reads, so that a malformed compiled graph fails before the old graph is
// deleted.
void check(const Json& comp) {
  const Json& mat = key(comp, "material");
  lookup(SHADING, text(mat, "shading"), "shading model");
  lookup(BLEND, text(mat, "blend"), "blend mode");
  key(mat, "two_sided");
  key(mat, "tangent_space_normal");
  // "clip" is optional, but when present it must convert to a float, because build converts it the
  // same way.
  if (mat.contains("clip")) corvane::to_float(mat["clip"]);
  for (const Json& spec : list(comp, "inputs")) {
    text(spec, "name");
    // check_feed runs the same Feeder code as _feed in dry mode, so an unknown kind or a bad
    // default fails here.
    check_feed(spec);
  }
  for (const Json& out : list(comp, "outputs")) {
    text(out, "name");
    lookup(OUT_TYPES, text(out, "type"), "output type");
    // property_of is applied here as well, so a masked material's "opacity" is checked against the
    // opacity_mask pin that build will actually use.
    lookup(PINS, property_of(out, mat), "material property");
  }
  text(comp, "code");
  if (has_displacement(comp)) {
    const Json& disp = comp["displacement"];
    corvane::to_float(key(disp, "magnitude"));
    for (const Json& spec : list(disp, "inputs")) {
      text(spec, "name");
      check_feed(spec);
    }
    text(disp, "code");
  }
}

// A Custom expression at (x, y) holding `code`, with one input per InputSpec of `inputs`.
Expr custom(const Ref<unreal::Material>& m, int x, int y, const char* description, unreal::CustomMaterialOutputType type,
            const Json& inputs) {
  // The Custom input names are set in spec order as one vector after creation. feed_inputs later
  // connects by these same names, so each name must match the spec's "name".
  Expr c = _expr(m, "Custom", x, y, {{"description", std::string(description)}, {"output_type", type}});
  std::vector<unreal::CustomInput> ins;
  for (const Json& spec : inputs) ins.push_back({text(spec, "name")});
  c->set_editor_property("inputs", ins);
  return c;
}

// Feeds every input of `c` from row `y`, one row every 90.
void feed_inputs(const Ref<unreal::Material>& m, const Expr& c, const Json& inputs, int y, const Textures& textures) {
  for (const Json& spec : inputs) {
    auto [e, out] = _feed(m, spec, y, textures);
    MaterialEditingLibrary::connect_material_expressions(e, out, c, text(spec, "name"));
    y += 90;
  }
}

}  // namespace

// pin_of unwraps the table pointer, returning the pin name itself, or nullptr for an unknown
// property.
const char* pin_of(std::string_view property) {
  auto* p = find_in(PINS, property);
  return p ? *p : nullptr;
}
const unreal::CustomMaterialOutputType* out_type_of(std::string_view type) { return find_in(OUT_TYPES, type); }
const unreal::MaterialShadingModel* shading_of(std::string_view key) { return find_in(SHADING, key); }
const unreal::BlendMode* blend_of(std::string_view key) { return find_in(BLEND, key); }

Expr build(const Ref<unreal::Material>& m, const Json& comp, const Textures& textures, std::string_view mode) {
  // The order is essential: check must throw before anything is deleted, or a bad record would
  // leave the material with an empty graph.
  check(comp);
  MaterialEditingLibrary::delete_all_material_expressions(m);

  const Json& mat = comp["material"];
  m->set_editor_property("shading_model", lookup(SHADING, text(mat, "shading"), "shading model"));
  m->set_editor_property("blend_mode", lookup(BLEND, text(mat, "blend"), "blend mode"));
  m->set_editor_property("two_sided", corvane::truthy(mat["two_sided"]));
  m->set_editor_property("tangent_space_normal", corvane::truthy(mat["tangent_space_normal"]));
  // When "clip" is absent, the clip value is set to 0.3333 rather than left at its previous
  // setting.
  m->set_editor_property("opacity_mask_clip_value", mat.contains("clip") ? corvane::to_float(mat["clip"]) : 0.3333);

  const Json& inputs = comp["inputs"];
  const Json& outputs = comp["outputs"];
  // The default float3 output of this expression is the main result that is routed to base or
  // emissive.
  Expr c = custom(m, -350, 0, "Blender node tree", unreal::CustomMaterialOutputType::CMOT_FLOAT3, inputs);
  std::vector<unreal::CustomOutput> outs;
  // The extra outputs follow the order of the output list, each with its name and its HLSL type.
  for (const Json& o : outputs) outs.push_back({text(o, "name"), lookup(OUT_TYPES, text(o, "type"), "output type")});
  c->set_editor_property("additional_outputs", outs);
  c->set_editor_property("code", text(comp, "code"));
  // The first row is -40 × n, which spreads the input column around row 0. For example, four
  // inputs sit on rows -160, -70, 20 and 110.
  feed_inputs(m, c, inputs, -40 * static_cast<int>(inputs.size()), textures);

  // This is set before the MP_MATERIAL_ATTRIBUTES connection below, so the material reads a single
  // attributes input from mma.
  m->set_editor_property("use_material_attributes", true);
  Expr mma = _expr(m, "MakeMaterialAttributes", 0, 0);
  MaterialEditingLibrary::connect_material_property(mma, "", unreal::MaterialProperty::MP_MATERIAL_ATTRIBUTES);
  // Mode "emission" sends the main result to EmissiveColor; any other mode sends it to BaseColor.
  MaterialEditingLibrary::connect_material_expressions(c, "", mma, lookup(PINS, mode == "emission" ? "emissive" : "base", "material property"));
  for (const Json& o : outputs)
    MaterialEditingLibrary::connect_material_expressions(c, text(o, "name"), mma,
                                                         lookup(PINS, property_of(o, mat), "material property"));

  const bool disp = has_displacement(comp);
  // The flag is set in both cases, so rebuilding without displacement turns tessellation off
  // again.
  m->set_editor_property("enable_tessellation", disp);
  if (disp) {
    const Json& d = comp["displacement"];
    m->set_editor_property("displacement_scaling", unreal::DisplacementScaling{corvane::to_float(d["magnitude"]), 0.5});
    // The displacement Custom sits on row 600 with a float1 output, and its inputs are fed from
    // row 600 downward.
    Expr dc = custom(m, -350, 600, "Blender displacement", unreal::CustomMaterialOutputType::CMOT_FLOAT1, d["inputs"]);
    dc->set_editor_property("code", text(d, "code"));
    feed_inputs(m, dc, d["inputs"], 600, textures);
    MaterialEditingLibrary::connect_material_expressions(dc, "", mma, lookup(PINS, "displacement", "material property"));
  }

  MaterialEditingLibrary::recompile_material(m);
  // Only the main Custom expression is returned; the displacement expression stays reachable only
  // through the graph.
  return c;
}

}  // namespace corvane_wiring
