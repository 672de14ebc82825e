/*
 * Describes every material expression kind in one static table: its inputs, its output pins with a
 * rule for typing each one, and its editor properties with their defaults. CLASSES turns that
 * table, once, into class descriptors. Their property getters fall back to the table's defaults,
 * and their setters normalise the value and then drop the expression's cached pin lists.
 * MaterialExpression resolves pin names through those cached lists and types an output by walking
 * its connections upstream, with a depth limit. MaterialEditingLibrary creates expressions inside
 * a material, wires them to each other or to material inputs, and records parameter overrides on
 * instances, marking them dirty.
 */
#include "headless/materials.hpp"

#include <algorithm>
#include <typeindex>

#include "headless/editor.hpp"
#include "headless/textures.hpp"

namespace unreal {
namespace {

// --- editor properties of expressions ------------------------------------------------------------

enum class PropKind { Float, Int, Bool, String, Color, Object, Inputs, Outputs, Enum };

// One editor property of an expression class. `kind` picks the conversion in normalise, `fallback`
// is what the getter returns while `values` has no entry, and `enum_type` is the exact type an
// Enum property accepts.
struct PropSpec {
  std::string_view name;
  PropKind kind;
  std::any fallback;                       // the value before it is set
  std::type_index enum_type = typeid(void);  // for PropKind::Enum
};

// A property of one exact type (an enumeration, a list of structures).
template <class E>
PropSpec enum_prop(std::string_view name, E fallback) {
  // Records E itself, so a value of any other enumeration is refused, even one with the same
  // underlying number.
  return {name, PropKind::Enum, std::any(fallback), typeid(E)};
}

// Brings an assigned value to the stored form of its property, the way the scripting layer
// converts; anything else is refused.
std::any normalise(const PropSpec& p, const std::any& v) {
  // Copied once, both for property_cast and for the refusal message at the end.
  const std::string n(p.name);
  switch (p.kind) {
    case PropKind::Float:
      return property_cast<double>(v, n);
    case PropKind::Int:
      return property_cast<int>(v, n);
    case PropKind::Bool:
      return property_cast<bool>(v, n);
    case PropKind::String:
      // String accepts a std::string, a C string or a Name, and stores each as std::string; a none
      // Name is stored as the empty string.
      if (auto* s = std::any_cast<std::string>(&v)) return *s;
      if (auto* c = std::any_cast<const char*>(&v)) return std::string(*c);
      if (auto* nm = std::any_cast<Name>(&v)) return nm->is_none() ? std::string() : nm->to_string();
      break;
    case PropKind::Color:
      if (auto* c = std::any_cast<LinearColor>(&v)) return *c;
      break;
    case PropKind::Object:
      if (auto* o = std::any_cast<Ref<Object>>(&v)) return *o;
      // A null pointer is accepted and stored as an empty Ref, which clears an object property.
      if (std::any_cast<std::nullptr_t>(&v)) return Ref<Object>();
      break;
    case PropKind::Inputs:
      if (auto* l = std::any_cast<std::vector<CustomInput>>(&v)) return *l;
      break;
    case PropKind::Outputs:
      if (auto* l = std::any_cast<std::vector<CustomOutput>>(&v)) return *l;
      break;
    case PropKind::Enum:
      // The value is kept as is only when its dynamic type is exactly the recorded enumeration.
      // For example, an int, or a MaterialSamplerType given to "transform_type", is refused.
      if (v.has_value() && std::type_index(v.type()) == p.enum_type) return v;
      break;
  }
  // Every case that matched nothing falls through to here. The setter assigns only after normalise
  // returns, so a refused value leaves the stored one untouched.
  throw EditorError("property '" + n + "' cannot take a value of this type");
}

// --- the expression classes ----------------------------------------------------------------------

struct Pin {
  // "" names the expression's default output (the first one, per Pins::find).
  std::string_view name;
  // An HLSL type, or how the type is found: "=X" the type of what feeds input X, "append" the
  // joined components of A and B, "arith" the wider of A and B, "custom" the Custom expression's
  // output types, "view" the type of the exposed view property, "function" the function's outputs.
  std::string_view type;
};

// `inputs` lists fixed input pins only. Custom, MaterialFunctionCall, LandscapeLayerBlend and
// LandscapeGrassOutput leave it empty, and input_pins builds their inputs from properties or
// outside data instead.
struct ExpressionSpec {
  std::string_view name;  // without the "MaterialExpression" prefix
  std::vector<std::string_view> inputs;
  std::vector<Pin> outputs;
  std::vector<PropSpec> props;
};

// Used by Constant3Vector: a float3 default output plus four single-channel outputs.
const std::vector<Pin> RGBA3 = {{"", "float3"}, {"R", "float"}, {"G", "float"}, {"B", "float"}, {"A", "float"}};

// The parameter name property shared by the parameter expressions, defaulting to the empty string.
PropSpec param_name() { return {"parameter_name", PropKind::String, std::string()}; }

const std::vector<ExpressionSpec>& SPECS() {
  using K = PropKind;
  // A function-local static built on the first call. CLASSES keeps pointers to its ExpressionSpec
  // entries and references to its PropSpec entries, which stay valid because this const vector is
  // never resized.
  static const std::vector<ExpressionSpec> t = {
      {"Custom",
       {},
       {{"", "custom"}},
       {{"description", K::String, std::string("Custom")},
        enum_prop("output_type", CustomMaterialOutputType::CMOT_FLOAT3),
        {"code", K::String, std::string("1")},
        {"inputs", K::Inputs, std::vector<CustomInput>{}},
        {"additional_outputs", K::Outputs, std::vector<CustomOutput>{}}}},
      {"DDX", {"Value"}, {{"", "=Value"}}, {}},
      {"DDY", {"Value"}, {{"", "=Value"}}, {}},
      {"TextureCoordinate",
       {},
       {{"", "float2"}},
       {{"coordinate_index", K::Int, 0}, {"u_tiling", K::Float, 1.0}, {"v_tiling", K::Float, 1.0}}},
      {"WorldPosition",
       {},
       {{"", "float3"}},
       {enum_prop("world_position_shader_offset", WorldPositionIncludedOffsets::WPT_DEFAULT)}},
      {"LocalPosition", {}, {{"", "float3"}}, {}},
      // Its inputs are the entries of `values["grass_types"]` (GrassInput), which the scripting
      // layer cannot reach.
      {"LandscapeGrassOutput", {}, {}, {}},
      {"VertexNormalWS", {}, {{"", "float3"}}, {}},
      {"Constant", {}, {{"", "float"}}, {{"r", K::Float, 0.0}}},
      {"Constant3Vector", {}, RGBA3, {{"constant", K::Color, LinearColor{}}}},
      {"Constant4Vector",
       {},
       {{"", "float4"}, {"R", "float"}, {"G", "float"}, {"B", "float"}, {"A", "float"}},
       {{"constant", K::Color, LinearColor{}}}},
      {"Transform",
       {"Input"},
       {{"", "=Input"}},
       {enum_prop("transform_source_type", MaterialVectorCoordTransformSource::TRANSFORMSOURCE_TANGENT),
        enum_prop("transform_type", MaterialVectorCoordTransform::TRANSFORM_WORLD)}},
      {"TransformPosition",
       {"Input"},
       {{"", "=Input"}},
       {enum_prop("transform_source_type", MaterialPositionTransformSource::TRANSFORMPOSSOURCE_LOCAL),
        enum_prop("transform_type", MaterialPositionTransformSource::TRANSFORMPOSSOURCE_WORLD)}},
      {"VertexInterpolator", {"VS"}, {{"", "=VS"}}, {}},
      {"ScreenPosition", {}, {{"ViewportUV", "float2"}, {"PixelPosition", "float2"}}, {}},
      {"ViewProperty",
       {},
       {{"Property", "view"}, {"InvProperty", "view"}},
       {enum_prop("property", MaterialExposedViewProperty::MEVP_FIELD_OF_VIEW)}},
      {"CameraVectorWS", {}, {{"", "float3"}}, {}},
      {"CameraPositionWS", {}, {{"", "float3"}}, {}},
      {"PixelDepth", {}, {{"", "float"}}, {}},
      {"ObjectPositionWS", {}, {{"", "float3"}}, {}},
      {"VertexColor", {}, {{"", "float3"}, {"R", "float"}, {"G", "float"}, {"B", "float"}, {"A", "float"}}, {}},
      {"TwoSidedSign", {}, {{"", "float"}}, {}},
      {"ObjectLocalBounds",
       {},
       {{"Half Extents", "float3"}, {"Full Extents", "float3"}, {"Min", "float3"}, {"Max", "float3"}},
       {}},
      {"ScalarParameter",
       {},
       {{"", "float"}},
       {param_name(), {"default_value", K::Float, 0.0}, {"group", K::String, std::string()}}},
      {"VectorParameter",
       {},
       {{"", "float3"}, {"R", "float"}, {"G", "float"}, {"B", "float"}, {"A", "float"}, {"RGB", "float3"}, {"RGBA", "float4"}},
       {param_name(), {"default_value", K::Color, LinearColor{}}, {"group", K::String, std::string()}}},
      {"StaticSwitchParameter",
       {"True", "False"},
       {{"", "=True"}},
       {param_name(), {"default_value", K::Bool, false}, {"group", K::String, std::string()}}},
      {"AppendVector", {"A", "B"}, {{"", "append"}}, {}},
      {"TextureObjectParameter",
       {},
       {{"", "Texture2D"}},
       {param_name(), enum_prop("sampler_type", MaterialSamplerType::SAMPLERTYPE_COLOR),
        {"texture", K::Object, Ref<Object>()}, {"group", K::String, std::string()}}},
      {"TextureSampleParameter2D",
       {"UVs"},
       {{"RGB", "float3"}, {"R", "float"}, {"G", "float"}, {"B", "float"}, {"A", "float"}, {"RGBA", "float4"}},
       {param_name(), enum_prop("sampler_type", MaterialSamplerType::SAMPLERTYPE_COLOR),
        {"texture", K::Object, Ref<Object>()}, {"group", K::String, std::string()}}},
      {"TextureSample",
       {"UVs", "Tex"},
       {{"RGB", "float3"}, {"R", "float"}, {"G", "float"}, {"B", "float"}, {"A", "float"}, {"RGBA", "float4"}},
       {enum_prop("sampler_type", MaterialSamplerType::SAMPLERTYPE_COLOR), {"texture", K::Object, Ref<Object>()}}},
      // Landscape materials: a blend's inputs are "Layer <name>" and "Height <name>" for each of
      // its layers (see MaterialExpression::input_names).
      {"LandscapeLayerBlend", {}, {{"", "arith"}}, {enum_prop("layers", std::vector<LayerBlendInput>{})}},
      {"LandscapeLayerSample", {}, {{"", "float"}}, {param_name(), {"preview_weight", K::Float, 0.0}}},
      {"LandscapeLayerWeight",
       {"Base", "Layer"},
       {{"", "arith"}},
       {param_name(), {"preview_weight", K::Float, 0.0}}},
      {"LandscapeLayerCoords", {}, {{"", "float2"}}, {{"mapping_scale", K::Float, 0.0}}},
      {"MaterialFunctionCall", {}, {{"", "function"}}, {{"material_function", K::Object, Ref<Object>()}}},
      {"Add", {"A", "B"}, {{"", "arith"}}, {{"const_a", K::Float, 0.0}, {"const_b", K::Float, 1.0}}},
      {"Subtract", {"A", "B"}, {{"", "arith"}}, {{"const_a", K::Float, 1.0}, {"const_b", K::Float, 1.0}}},
      {"Multiply", {"A", "B"}, {{"", "arith"}}, {{"const_a", K::Float, 0.0}, {"const_b", K::Float, 1.0}}},
      {"Divide", {"A", "B"}, {{"", "arith"}}, {{"const_a", K::Float, 1.0}, {"const_b", K::Float, 2.0}}},
      {"LinearInterpolate",
       {"A", "B", "Alpha"},
       {{"", "arith"}},
       {{"const_a", K::Float, 0.0}, {"const_b", K::Float, 1.0}, {"const_alpha", K::Float, 0.5}}},
      {"MakeMaterialAttributes",
       {"BaseColor", "Metallic", "Specular", "Roughness", "Anisotropy", "EmissiveColor", "Opacity", "OpacityMask",
        "Normal", "Tangent", "WorldPositionOffset", "SubsurfaceColor", "ClearCoat", "ClearCoatRoughness",
        "AmbientOcclusion", "Refraction", "PixelDepthOffset", "ShadingModel", "Displacement"},
       {{"", "MaterialAttributes"}},
       {}},
  };
  return t;
}

// The table entry a class came from, plus its owned descriptor. Held by unique_ptr so the Class
// keeps its address when the entry is moved into the map.
struct ClassEntry {
  const ExpressionSpec* spec;
  std::unique_ptr<Class> cls;
};

// Class descriptors by full class name, made once from the table.
const std::map<std::string, ClassEntry, std::less<>>& CLASSES() {
  // Built once on first use. spec_of and material_expression_class both look classes up here.
  static const std::map<std::string, ClassEntry, std::less<>> m = [] {
    std::map<std::string, ClassEntry, std::less<>> out;
    for (const ExpressionSpec& s : SPECS()) {
      // The full class name is the key, e.g. "Add" becomes "MaterialExpressionAdd".
      std::string name = "MaterialExpression" + std::string(s.name);
      auto cls = std::make_unique<Class>(name, &MaterialExpression::static_class());
      const Class* raw = cls.get();
      // The factory captures the descriptor's stable address, so each expression it makes reports
      // this class from get_class.
      cls->factory = [raw] { return std::static_pointer_cast<Object>(std::make_shared<MaterialExpression>(*raw)); };
      for (const PropSpec& p : s.props) {
        std::string key(p.name);
        // The getter returns a copy of the set value when `values` has the key, otherwise a copy
        // of the table's fallback.
        cls->def_prop(key, Class::Prop{[key, fallback = p.fallback](const Object& o) {
                                         const auto& v = static_cast<const MaterialExpression&>(o).values;
                                         auto it = v.find(key);
                                         return it == v.end() ? fallback : it->second;
                                       },
                                       [key, &p](Object& o, const std::any& v) {
                                         auto& e = static_cast<MaterialExpression&>(o);
                                         // normalise throws before the assignment, so a refused
                                         // value never reaches `values`.
                                         e.values[key] = normalise(p, v);
                                         // Every property set drops the cached pin lists, because
                                         // "inputs", "additional_outputs" and "layers" decide the
                                         // pins. The setter cannot tell which property it holds,
                                         // so it drops them for all.
                                         e.pins_changed();
                                       }});
      }
      out.emplace(name, ClassEntry{&s, std::move(cls)});
    }
    return out;
  }();
  return m;
}

// Throws for any class not built from the table, which includes the MaterialExpression base class
// itself.
const ExpressionSpec& spec_of(const Class& cls) {
  auto it = CLASSES().find(cls.get_name());
  if (it == CLASSES().end()) throw EditorError(cls.get_name() + " is not a material expression class");
  return *it->second.spec;
}

// The name a pin stands for in `pins`, or nullptr.
const std::string* resolve(const MaterialExpression::Pins& pins, std::string_view pin) {
  // Returns a pointer into `pins.names`. It is valid only while the caller keeps the Pins alive.
  const std::size_t i = pins.find(pin);
  return i == std::string::npos ? nullptr : &pins.names[i];
}

// The number of float components of an HLSL type. It returns 0 for everything else ("Texture2D",
// "MaterialAttributes", ""), and callers read 0 as "not a float vector".
int components(std::string_view t) {
  if (t == "float") return 1;
  if (t == "float2") return 2;
  if (t == "float3") return 3;
  if (t == "float4") return 4;
  return 0;
}

// Maps 1 to "float" and 3 to "float3".
std::string float_type(int n) { return n == 1 ? "float" : "float" + std::to_string(n); }

// Returns "" for a value outside the enumeration's listed members.
std::string custom_type(CustomMaterialOutputType t) {
  switch (t) {
    case CustomMaterialOutputType::CMOT_FLOAT1: return "float";
    case CustomMaterialOutputType::CMOT_FLOAT2: return "float2";
    case CustomMaterialOutputType::CMOT_FLOAT3: return "float3";
    case CustomMaterialOutputType::CMOT_FLOAT4: return "float4";
    case CustomMaterialOutputType::CMOT_MATERIAL_ATTRIBUTES: return "MaterialAttributes";
  }
  return "";
}

template <class T>
T value_of(const MaterialExpression& e, std::string_view name) {
  // Goes through the class getter and copies the value. It is used where the value is small.
  return std::any_cast<T>(e.get_editor_property_any(name));
}

// A property read in place: lists are not copied for a lookup.
template <class T>
const T& value_ref(const MaterialExpression& e, std::string_view name) {
  // Returns a reference either into `values` or into the static table's fallback. The reference is
  // invalidated when that property is set again, because assignment replaces the std::any it
  // points into.
  if (auto it = e.values.find(name); it != e.values.end()) return *std::any_cast<T>(&it->second);
  for (const PropSpec& p : spec_of(e.get_class()).props)
    if (p.name == name) return *std::any_cast<T>(&p.fallback);
  // Reached only when the name is not a property of the expression's class.
  throw EditorError("no property '" + std::string(name) + "'");
}

// A chain of pass-through expressions deeper than this is taken for a cycle.
constexpr int MAX_TYPE_DEPTH = 256;

// Declared ahead because type_of and input_type call each other.
std::string type_of(const MaterialExpression& e, std::string_view output, int depth);

// Types whatever feeds `input`. It returns "" when the input is unconnected, when the source
// expression is gone, or when the chain is too deep.
std::string input_type(const MaterialExpression& e, std::string_view input, int depth) {
  const ExpressionOutput* c = e.connection(input);
  // The depth grows by one per hop. A pass-through cycle such as DDX→DDY→DDX therefore ends with
  // "" after 257 hops instead of recursing forever.
  if (!c || depth > MAX_TYPE_DEPTH) return "";
  const MaterialExpression* src = c->expression.get();
  return src ? type_of(*src, c->output, depth + 1) : "";
}

std::string type_of(const MaterialExpression& e, std::string_view output, int depth) {
  const ExpressionSpec& s = spec_of(e.get_class());
  // Holds the shared list so `out` stays valid for the rest of this call.
  const auto pins = e.output_pins();
  const std::size_t at = pins->find(output);
  if (at == std::string::npos) return "";
  const std::string& out = pins->names[at];
  if (s.name == "Custom") {
    // Positions below the table's output count (one for Custom) are the main output, typed by
    // "output_type". Later positions index "additional_outputs"; for example, position 2 reads
    // additional_outputs[1].output_type.
    if (at < s.outputs.size()) return custom_type(value_ref<CustomMaterialOutputType>(e, "output_type"));
    return custom_type(value_ref<std::vector<CustomOutput>>(e, "additional_outputs")[at - s.outputs.size()].output_type);
  }
  if (s.name == "MaterialFunctionCall") {
    // Outputs of a function call take their type from the function asset's outputs by name. A
    // missing function gives "".
    auto f = value_of<Ref<Object>>(e, "material_function").cast<MaterialFunction>();
    if (f.expired()) return "";
    for (const auto& [name, type] : f->outputs)
      if (name == out) return type;
    return "";
  }
  std::string_view rule;
  // Finds the table rule for the resolved name; if no pin matches, `rule` stays empty and "" is
  // returned at the end.
  for (const Pin& p : s.outputs)
    if (p.name == out) rule = p.type;
  // "=X" is a pass-through. DDX's "=Value", for example, yields the type of whatever feeds Value.
  if (rule.starts_with("=")) return input_type(e, rule.substr(1), depth);
  if (rule == "append") {
    // The component counts are added: float2 plus float gives "float3", while float3 plus float2
    // makes 5 and gives "". If either side is not a float vector, the result is "".
    int n = components(input_type(e, "A", depth)) + components(input_type(e, "B", depth));
    bool both = components(input_type(e, "A", depth)) && components(input_type(e, "B", depth));
    return both && n <= 4 ? float_type(n) : "";
  }
  // The widest connected input decides the type, and unconnected inputs are skipped. Multiply fed
  // float3 and float gives "float3"; with nothing connected it gives "float". Any connected input
  // that is not a float vector makes the result "".
  if (rule == "arith") {
    int n = 1;
    for (const std::string& in : e.input_pins()->names) {
      if (!e.connection(in)) continue;
      int c = components(input_type(e, in, depth));
      if (c == 0) return "";
      n = std::max(n, c);
    }
    return float_type(n);
  }
  if (rule == "view") {
    auto p = value_of<MaterialExposedViewProperty>(e, "property");
    // The tangent of half the field of view and the view size are two-component values, and the
    // world-space view position has three. Every other view property is a scalar.
    if (p == MaterialExposedViewProperty::MEVP_TAN_HALF_FIELD_OF_VIEW || p == MaterialExposedViewProperty::MEVP_VIEW_SIZE)
      return "float2";
    if (p == MaterialExposedViewProperty::MEVP_WORLD_SPACE_VIEW_POSITION) return "float3";
    return "float";
  }
  // Any other rule is itself a literal type, such as "float2" or "Texture2D".
  return std::string(rule);
}

}  // namespace

// --- MaterialExpression --------------------------------------------------------------------------

const Class& MaterialExpression::static_class() {
  // The base descriptor exposes only the editor position fields. The table's classes derive from
  // it.
  static const Class c = [] {
    Class k("MaterialExpression", &Object::static_class());
    k.def("material_expression_editor_x", &MaterialExpression::material_expression_editor_x);
    k.def("material_expression_editor_y", &MaterialExpression::material_expression_editor_y);
    return k;
  }();
  return c;
}

// Expects the full name, e.g. "MaterialExpressionCustom", not the table's short name.
const Class& material_expression_class(std::string_view name) {
  auto it = CLASSES().find(name);
  if (it == CLASSES().end()) throw EditorError("no material expression class " + std::string(name));
  return *it->second.cls;
}

std::size_t MaterialExpression::Pins::find(std::string_view pin) const {
  // "" stands for the first pin, or npos when this side has no pins at all.
  if (pin.empty()) return names.empty() ? std::string::npos : 0;
  // Duplicate names resolve to their first position, because make_pins indexes only the first of
  // each.
  auto it = index.find(pin);
  return it == index.end() ? std::string::npos : it->second;
}

namespace {

std::shared_ptr<const MaterialExpression::Pins> make_pins(std::vector<std::string> names) {
  auto p = std::make_shared<MaterialExpression::Pins>();
  // The names are moved into the Pins before indexing. The index keys are views into this vector,
  // so it must not be resized afterwards.
  p->names = std::move(names);
  p->index.reserve(p->names.size());
  // A repeated name stands for its first pin, as a search from the front would find.
  for (std::size_t i = 0; i < p->names.size(); ++i) p->index.emplace(p->names[i], i);
  return p;
}

// Pins whose names come from outside the expression cannot be kept.
bool pins_from_outside(const ExpressionSpec& s) { return s.name == "MaterialFunctionCall" || s.name == "LandscapeGrassOutput"; }

}  // namespace

std::shared_ptr<const MaterialExpression::Pins> MaterialExpression::input_pins() const {
  // The cached list is reused until pins_changed resets it.
  if (inputs_) return inputs_;
  const ExpressionSpec& s = spec_of(*cls_);
  std::vector<std::string> out;
  if (s.name == "Custom") {
    // Custom has one input per "inputs" entry, in list order.
    const auto& list = value_ref<std::vector<CustomInput>>(*this, "inputs");
    out.reserve(list.size());
    for (const CustomInput& i : list) out.push_back(i.input_name);
  } else if (s.name == "MaterialFunctionCall") {
    auto f = value_of<Ref<Object>>(*this, "material_function").cast<MaterialFunction>();
    // A call with no function, or an expired one, has no inputs.
    if (!f.expired())
      for (const auto& [name, type] : f->inputs) out.push_back(name);
  } else if (s.name == "LandscapeLayerBlend") {
    // Each layer gives two inputs. Layers Rock and Grass give "Layer Rock", "Height Rock", "Layer
    // Grass", "Height Grass".
    for (const LayerBlendInput& l : value_ref<std::vector<LayerBlendInput>>(*this, "layers")) {
      out.push_back("Layer " + l.layer_name.to_string());
      out.push_back("Height " + l.layer_name.to_string());
    }
  } else if (s.name == "LandscapeGrassOutput") {
    // Read straight from `values` as a vector of GrassInput. Without the entry the expression has
    // no inputs.
    if (auto it = values.find("grass_types"); it != values.end())
      for (const GrassInput& g : std::any_cast<const std::vector<GrassInput>&>(it->second))
        out.push_back(g.name.to_string());
  } else {
    for (std::string_view i : s.inputs) out.emplace_back(i);
  }
  auto pins = make_pins(std::move(out));
  // Stored in a mutable member, so this const method can fill the cache.
  if (!pins_from_outside(s)) inputs_ = pins;
  return pins;
}

std::shared_ptr<const MaterialExpression::Pins> MaterialExpression::output_pins() const {
  if (outputs_) return outputs_;
  const ExpressionSpec& s = spec_of(*cls_);
  std::vector<std::string> out;
  if (s.name == "MaterialFunctionCall") {
    auto f = value_of<Ref<Object>>(*this, "material_function").cast<MaterialFunction>();
    if (!f.expired())
      for (const auto& [name, type] : f->outputs) out.push_back(name);
  } else {
    for (const Pin& p : s.outputs) out.emplace_back(p.name);
    // Custom's pins are its table output "" first, then each additional output by name.
    if (s.name == "Custom")
      for (const CustomOutput& o : value_ref<std::vector<CustomOutput>>(*this, "additional_outputs"))
        out.push_back(o.output_name);
  }
  auto pins = make_pins(std::move(out));
  if (!pins_from_outside(s)) outputs_ = pins;
  return pins;
}

// Returns a copy of the names, so later cache resets do not affect the caller.
std::vector<std::string> MaterialExpression::input_names() const { return input_pins()->names; }
std::vector<std::string> MaterialExpression::output_names() const { return output_pins()->names; }

std::string MaterialExpression::resolve_input(std::string_view pin) const {
  const auto pins = input_pins();
  const std::string* n = resolve(*pins, pin);
  return n ? *n : "";
}

std::string MaterialExpression::resolve_output(std::string_view pin) const {
  const auto pins = output_pins();
  const std::string* n = resolve(*pins, pin);
  return n ? *n : "";
}

// Starts the upstream walk at depth 0.
std::string MaterialExpression::output_type(std::string_view output) const { return type_of(*this, output, 0); }

const ExpressionOutput* MaterialExpression::connection(std::string_view input) const {
  const auto pins = input_pins();
  const std::string* in = resolve(*pins, input);
  if (!in) return nullptr;
  // The lookup uses the resolved name, so "" and the first input's own name reach the same entry.
  auto it = connections.find(*in);
  return it == connections.end() ? nullptr : &it->second;
}

// --- assets --------------------------------------------------------------------------------------

UNREAL_DEFINE_CLASS(MaterialFunction)
UNREAL_DEFINE_CLASS(MaterialInstanceConstant, k.def("parent", &MaterialInstanceConstant::parent);
                    k.def("scalar_parameter_values", &MaterialInstanceConstant::scalar_parameter_values);
                    k.def("vector_parameter_values", &MaterialInstanceConstant::vector_parameter_values);
                    k.def("texture_parameter_values", &MaterialInstanceConstant::texture_parameter_values);
                    k.def("base_property_overrides", &MaterialInstanceConstant::base_property_overrides);
                    k.def("static_switch_parameter_values", &MaterialInstanceConstant::static_switch_parameter_values))
UNREAL_DEFINE_CLASS(Material, k.def("shading_model", &Material::shading_model);
                    k.def("blend_mode", &Material::blend_mode); k.def("two_sided", &Material::two_sided);
                    k.def("tangent_space_normal", &Material::tangent_space_normal);
                    k.def("opacity_mask_clip_value", &Material::opacity_mask_clip_value);
                    k.def("use_material_attributes", &Material::use_material_attributes);
                    k.def("enable_tessellation", &Material::enable_tessellation);
                    k.def("displacement_scaling", &Material::displacement_scaling))

// --- MaterialEditingLibrary ----------------------------------------------------------------------

Ref<MaterialExpression> MaterialEditingLibrary::create_material_expression(const Ref<Material>& m, const Class& cls,
                                                                          int x, int y) {
  // The editor's fault check for this operation runs before anything is changed.
  editor().faults.check("MaterialEditingLibrary.create_material_expression");
  // Called for its throw alone: a class not from the table is refused before the factory runs.
  spec_of(cls);
  auto e = std::dynamic_pointer_cast<MaterialExpression>(cls.factory());
  Material& mat = *m;
  e->material_expression_editor_x = x;
  e->material_expression_editor_y = y;
  // The outer pointer ties the expression to its material. The connect functions compare it to
  // require both ends in one material.
  e->outer = &mat;
  // The suffix is the count before insertion; the third expression added as an Add is named
  // "MaterialExpressionAdd_2". After delete_all_material_expressions the count starts again at 0.
  e->set_name(cls.get_name() + "_" + std::to_string(mat.expressions.size()));
  // The material's vector owns the expression; the returned Ref does not keep it alive.
  mat.expressions.push_back(e);
  return Ref<MaterialExpression>(e);
}

void MaterialEditingLibrary::delete_all_material_expressions(const Ref<Material>& m) {
  editor().faults.check("MaterialEditingLibrary.delete_all_material_expressions");
  Material& mat = *m;
  // Each expression is marked pending kill before being dropped, so Refs held elsewhere see it as
  // dead. The material's property inputs are cleared as well.
  for (auto& e : mat.expressions) e->mark_pending_kill();
  mat.expressions.clear();
  mat.property_inputs.clear();
}

bool MaterialEditingLibrary::connect_material_expressions(const Ref<MaterialExpression>& from,
                                                          const std::string& from_output,
                                                          const Ref<MaterialExpression>& to,
                                                          const std::string& to_input) {
  MaterialExpression* a = from.get();
  MaterialExpression* b = to.get();
  // Both ends must be alive and share one outer. A failure here returns false without changing
  // anything.
  if (!a || !b || a->is_pending_kill() || b->is_pending_kill() || a->outer != b->outer) return false;
  const auto outs = a->output_pins();
  const auto ins = b->input_pins();
  const std::string* out = resolve(*outs, from_output);
  const std::string* in = resolve(*ins, to_input);
  if (!out || !in) return false;
  // The new link replaces any earlier link on that input. The source output is stored as "" when
  // the caller asked for the default, and as the resolved name otherwise.
  b->connections[*in] = ExpressionOutput{from, from_output.empty() ? "" : *out};
  return true;
}

bool MaterialEditingLibrary::connect_material_property(const Ref<MaterialExpression>& from,
                                                       const std::string& from_output, MaterialProperty property) {
  MaterialExpression* a = from.get();
  // An expression with no outer has no material to connect to.
  if (!a || a->is_pending_kill() || !a->outer) return false;
  const auto outs = a->output_pins();
  const std::string* out = resolve(*outs, from_output);
  if (!out) return false;
  // The expression's material is the one whose graph holds it.
  auto* mat = const_cast<Material*>(dynamic_cast<const Material*>(a->outer));
  if (!mat) return false;
  // A second link to the same material input replaces the first.
  mat->property_inputs[property] = ExpressionOutput{from, from_output.empty() ? "" : *out};
  return true;
}

namespace {
// Shared by the scalar, vector and texture overrides through a member pointer to the list. The
// first entry with the name is updated, otherwise one is appended; both paths mark the instance
// dirty and return true.
template <class List, class V>
bool set_override(const Ref<MaterialInstanceConstant>& mi, List MaterialInstanceConstant::*list, const std::string& name,
                  const V& value) {
  MaterialInstanceConstant& inst = *mi;
  for (auto& e : inst.*list)
    if (e.parameter_info.name == name) {
      e.parameter_value = value;
      inst.dirty = true;
      return true;
    }
  (inst.*list).push_back({{name}, value});
  inst.dirty = true;
  return true;
}
}  // namespace

void MaterialEditingLibrary::set_material_instance_parent(const Ref<MaterialInstanceConstant>& mi,
                                                          const Ref<MaterialInterface>& parent) {
  editor().faults.check("MaterialEditingLibrary.set_material_instance_parent");
  // Replaces the parent outright and marks the instance dirty.
  mi->parent = parent;
  mi->dirty = true;
}
bool MaterialEditingLibrary::set_material_instance_scalar_parameter_value(const Ref<MaterialInstanceConstant>& mi,
                                                                          const std::string& name, double value) {
  return set_override(mi, &MaterialInstanceConstant::scalar_parameter_values, name, value);
}
bool MaterialEditingLibrary::set_material_instance_vector_parameter_value(const Ref<MaterialInstanceConstant>& mi,
                                                                          const std::string& name,
                                                                          const LinearColor& value) {
  return set_override(mi, &MaterialInstanceConstant::vector_parameter_values, name, value);
}
bool MaterialEditingLibrary::set_material_instance_texture_parameter_value(const Ref<MaterialInstanceConstant>& mi,
                                                                           const std::string& name,
                                                                           const Ref<Object>& value) {
  return set_override(mi, &MaterialInstanceConstant::texture_parameter_values, name, value);
}
// Only counts the calls; the parameter values themselves are left unchanged.
void MaterialEditingLibrary::update_material_instance(const Ref<MaterialInstanceConstant>& mi) { ++mi->updates; }

bool MaterialEditingLibrary::set_material_usage(const Ref<Material>& m, MaterialUsage usage) {
  // Inserting a usage the material already has changes nothing. The result is true either way,
  // since the usage is present afterwards.
  m->usages.insert(usage);
  m->dirty = true;
  return true;
}

void add_interchange_gltf_content() {
  const std::string root = "/InterchangeAssets/gltf";
  // The function's pins are fixed here. A MaterialFunctionCall using it gets seven typed inputs
  // and a float2 "UVs" output from these lists.
  auto mf = editor().create_asset<MaterialFunction>(root + "/MaterialFunctions/MF_TransformUVs");
  mf->inputs = {{"Offset_X", "float"}, {"Offset_Y", "float"}, {"Scale_X", "float"}, {"Scale_Y", "float"},
                {"Rotation", "float"}, {"TexCoord", "float"}, {"TilingMethod", "float4"}};
  mf->outputs = {{"UVs", "float2"}};
  for (const char* t : {"T_White_srgb", "T_White_Linear", "T_Generic_N"}) {
    auto tex = editor().create_asset<Texture2D>(root + "/Textures/" + t);
    // Of the three textures, only T_White_srgb is marked sRGB.
    tex->srgb = std::string_view(t) == "T_White_srgb";
    tex->width = tex->height = 1;
    // Each texture is 1×1 with four RGBA bytes. T_Generic_N gets its own bytes, and the other two
    // get 255 in every channel.
    tex->rgba = std::string_view(t) == "T_Generic_N" ? std::vector<std::uint8_t>{128, 128, 255, 255}
                                                     : std::vector<std::uint8_t>{255, 255, 255, 255};
  }
  // Adds the plugin's parent materials after the function and the textures.
  add_gltf_parent_materials();
}

}  // namespace unreal
