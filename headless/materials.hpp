#pragma once
// Materials and their expression graphs: the expression classes with their pins and output types,
// the material's own properties, the material editing operations (create, connect, delete), and
// recompilation, which reports what the engine's material compiler would refuse.
//
// Material instances live beside Material: a parent, and parameter values overridden by name; the
// parameters an instance exposes are those of the material at the root of its parent chain.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/keyed_hash.hpp"
#include "headless/assets.hpp"
#include "headless/object.hpp"

namespace unreal {

// --- enumerations and structures the scripting interface names ----------------------------------
enum class CustomMaterialOutputType { CMOT_FLOAT1, CMOT_FLOAT2, CMOT_FLOAT3, CMOT_FLOAT4, CMOT_MATERIAL_ATTRIBUTES };
enum class MaterialShadingModel { MSM_UNLIT, MSM_DEFAULT_LIT, MSM_SUBSURFACE, MSM_CLEAR_COAT, MSM_TWO_SIDED_FOLIAGE };
enum class BlendMode {
  BLEND_OPAQUE,
  BLEND_MASKED,
  BLEND_TRANSLUCENT,
  BLEND_ADDITIVE,
  BLEND_MODULATE,
  BLEND_TRANSLUCENT_COLORED_TRANSMITTANCE,
};
// The member of that name; EditorError for a name the enumeration lacks.
BlendMode blend_mode_named(std::string_view name);
enum class MaterialProperty {
  MP_EMISSIVE_COLOR,
  MP_OPACITY,
  MP_OPACITY_MASK,
  MP_BASE_COLOR,
  MP_METALLIC,
  MP_SPECULAR,
  MP_ROUGHNESS,
  MP_NORMAL,
  MP_AMBIENT_OCCLUSION,
  MP_MATERIAL_ATTRIBUTES,
};
enum class WorldPositionIncludedOffsets {
  WPT_DEFAULT,
  WPT_EXCLUDE_ALL_SHADER_OFFSETS,
  WPT_CAMERA_RELATIVE,
  WPT_CAMERA_RELATIVE_EXCLUDE_ALL_SHADER_OFFSETS,
};
enum class MaterialVectorCoordTransformSource {
  TRANSFORMSOURCE_TANGENT,
  TRANSFORMSOURCE_LOCAL,
  TRANSFORMSOURCE_WORLD,
  TRANSFORMSOURCE_VIEW,
  TRANSFORMSOURCE_CAMERA,
};
enum class MaterialVectorCoordTransform { TRANSFORM_TANGENT, TRANSFORM_LOCAL, TRANSFORM_WORLD, TRANSFORM_VIEW, TRANSFORM_CAMERA };
enum class MaterialPositionTransformSource { TRANSFORMPOSSOURCE_LOCAL, TRANSFORMPOSSOURCE_WORLD, TRANSFORMPOSSOURCE_VIEW, TRANSFORMPOSSOURCE_CAMERA };
enum class MaterialExposedViewProperty {
  MEVP_FIELD_OF_VIEW,
  MEVP_TAN_HALF_FIELD_OF_VIEW,
  MEVP_VIEW_SIZE,
  MEVP_WORLD_SPACE_VIEW_POSITION,
  MEVP_TEMPORAL_SAMPLE_INDEX,
};
enum class MaterialSamplerType {
  SAMPLERTYPE_COLOR,
  SAMPLERTYPE_GRAYSCALE,
  SAMPLERTYPE_ALPHA,
  SAMPLERTYPE_NORMAL,
  SAMPLERTYPE_MASKS,
  SAMPLERTYPE_LINEAR_COLOR,
  SAMPLERTYPE_LINEAR_GRAYSCALE,
};
enum class MaterialUsage { MATUSAGE_SKELETAL_MESH, MATUSAGE_STATIC_LIGHTING, MATUSAGE_INSTANCED_STATIC_MESHES, MATUSAGE_NANITE };

struct LinearColor {
  double r = 0, g = 0, b = 0, a = 0;
  bool operator==(const LinearColor&) const = default;
};

// One input of a Custom expression as its "inputs" property lists it.
struct CustomInput {
  std::string input_name;
  bool operator==(const CustomInput&) const = default;
};
// One additional output of a Custom expression.
struct CustomOutput {
  std::string output_name;
  CustomMaterialOutputType output_type = CustomMaterialOutputType::CMOT_FLOAT1;
  bool operator==(const CustomOutput&) const = default;
};
// One layer of a landscape layer blend expression ("layers").
enum class LandscapeBlendLayerType { LB_WEIGHT_BLEND, LB_ALPHA_BLEND, LB_HEIGHT_BLEND };
struct LayerBlendInput {
  Name layer_name;
  LandscapeBlendLayerType blend_type = LandscapeBlendLayerType::LB_WEIGHT_BLEND;
  bool operator==(const LayerBlendInput&) const = default;
};
struct DisplacementScaling {
  double magnitude = 1.0;
  double center = 0.5;
  bool operator==(const DisplacementScaling&) const = default;
};

class MaterialExpression;

// One input of a landscape material's Grass Output node: its name and the grass type
// (a LandscapeGrassType, or nothing) that grows where the connected weight is above 0.
struct GrassInput {
  Name name;
  Ref<Object> grass_type;
};

// The output of an expression that feeds an input: the source and the output's name ("" is the
// default output). The source is held weakly: deleting an expression leaves a dangling link, which
// recompilation reports.
struct ExpressionOutput {
  Ref<MaterialExpression> expression;
  std::string output;
};

// An expression of a material graph. Its class decides its pins and editor properties; the class
// descriptors are made from one table (material_expression_class).
class MaterialExpression : public Object {
 public:
  explicit MaterialExpression(const Class& cls) : cls_(&cls) {}
  static const Class& static_class();
  const Class& get_class() const override { return *cls_; }
  std::shared_ptr<Object> clone() const override { return std::make_shared<MaterialExpression>(*this); }

  int material_expression_editor_x = 0;
  int material_expression_editor_y = 0;
  const Object* outer = nullptr;  // the material holding this expression
  std::map<std::string, std::any, std::less<>> values;             // editor properties that were set
  std::map<std::string, ExpressionOutput, std::less<>> connections;  // by input name

  // The names of this expression's inputs and outputs; the first of each is its default pin.
  std::vector<std::string> input_names() const;
  std::vector<std::string> output_names() const;
  // The input or output a pin name stands for ("" the default one), or "" when there is none.
  std::string resolve_input(std::string_view pin) const;
  std::string resolve_output(std::string_view pin) const;
  // The HLSL type an output yields ("float3", "Texture2D", "MaterialAttributes"...), or "" when it
  // cannot be typed (an unconnected pass-through, a dangling link).
  std::string output_type(std::string_view output) const;
  // The source connected to an input, or nullptr.
  const ExpressionOutput* connection(std::string_view input) const;

  // The pin names of one side, in order, with their positions by name.
  struct Pins {
    std::vector<std::string> names;
    corvane::TextViewMap<std::size_t> index;  // views into names; keyed, a node tree's parameters name them
    // The position of the pin a name stands for ("" the first one), or npos.
    std::size_t find(std::string_view pin) const;
  };
  // The pins of each side. A Custom expression is connected once per input, and its inputs are
  // as many as the node tree has parameters: the lists are made once and kept until a property is
  // set (only properties shape them), except where they come from outside the expression (a
  // function call's function, a grass output's entries), which are listed afresh.
  std::shared_ptr<const Pins> input_pins() const;
  std::shared_ptr<const Pins> output_pins() const;
  // Drops the kept pin lists; the property setters call it.
  void pins_changed() { inputs_.reset(), outputs_.reset(); }

 private:
  const Class* cls_;
  mutable std::shared_ptr<const Pins> inputs_, outputs_;
};

// The class descriptor of an expression class ("MaterialExpressionCustom"...); EditorError for a
// class the editor does not have.
const Class& material_expression_class(std::string_view name);

// A material function asset: named inputs and outputs with their HLSL types.
class MaterialFunction : public Asset {
  UNREAL_OBJECT(MaterialFunction, Asset)
 public:
  std::vector<std::pair<std::string, std::string>> inputs;   // name, type
  std::vector<std::pair<std::string, std::string>> outputs;  // name, type
};

// What the last recompilation found; empty errors mean the material compiled.
struct MaterialCompileReport {
  std::vector<std::string> errors;
};

class Material : public MaterialInterface {
  UNREAL_OBJECT(Material, MaterialInterface)
 public:
  MaterialShadingModel shading_model = MaterialShadingModel::MSM_DEFAULT_LIT;
  BlendMode blend_mode = BlendMode::BLEND_OPAQUE;
  bool two_sided = false;
  bool tangent_space_normal = true;
  double opacity_mask_clip_value = 0.3333;
  bool use_material_attributes = false;
  bool enable_tessellation = false;
  DisplacementScaling displacement_scaling;

  std::vector<std::shared_ptr<MaterialExpression>> expressions;  // the graph, owned here
  std::map<MaterialProperty, ExpressionOutput> property_inputs;   // material inputs
  std::set<MaterialUsage> usages;
  int compile_count = 0;
  MaterialCompileReport compile_report;
};

// --- material instances ---------------------------------------------------------------------------
struct MaterialParameterInfo {
  std::string name;
  bool operator==(const MaterialParameterInfo&) const = default;
};
struct ScalarParameterValue {
  MaterialParameterInfo parameter_info;
  double parameter_value = 0;
};
struct VectorParameterValue {
  MaterialParameterInfo parameter_info;
  LinearColor parameter_value;
};
struct TextureParameterValue {
  MaterialParameterInfo parameter_info;
  Ref<Object> parameter_value;
};
struct StaticSwitchParameterValue {
  MaterialParameterInfo parameter_info;
  bool value = false;
};
// The material settings an instance overrides, each with its switch.
struct MaterialInstanceBasePropertyOverrides {
  bool override_displacement_scaling = false;
  DisplacementScaling displacement_scaling;
  bool override_blend_mode = false;
  BlendMode blend_mode = BlendMode::BLEND_OPAQUE;
  bool override_two_sided = false;
  bool two_sided = false;
};

// A material instance: a parent and the parameter values it overrides by name.
class MaterialInstanceConstant : public MaterialInterface {
  UNREAL_OBJECT(MaterialInstanceConstant, MaterialInterface)
 public:
  Ref<MaterialInterface> parent;
  std::vector<ScalarParameterValue> scalar_parameter_values;
  std::vector<VectorParameterValue> vector_parameter_values;
  std::vector<TextureParameterValue> texture_parameter_values;
  MaterialInstanceBasePropertyOverrides base_property_overrides;
  std::vector<StaticSwitchParameterValue> static_switch_parameter_values;
  int updates = 0;  // update_material_instance calls
};

class Texture;  // headless/textures.hpp

// MaterialEditingLibrary: the graph operations of the scripting interface.
struct MaterialEditingLibrary {
  // A new expression of `cls` in `m` at (x, y).
  static Ref<MaterialExpression> create_material_expression(const Ref<Material>& m, const Class& cls, int x, int y);
  static void delete_all_material_expressions(const Ref<Material>& m);
  // Connects an output to an input ("" names the default pin). False, changing nothing, when a pin
  // is unknown or the two are not in one material; a second connection to an input replaces the first.
  static bool connect_material_expressions(const Ref<MaterialExpression>& from, const std::string& from_output,
                                           const Ref<MaterialExpression>& to, const std::string& to_input);
  static bool connect_material_property(const Ref<MaterialExpression>& from, const std::string& from_output,
                                        MaterialProperty property);
  // Recompiles the material and keeps the report in compile_report; an error is also logged.
  static void recompile_material(const Ref<Material>& m);
  // Adds a usage flag; returns whether the material has it afterwards.
  static bool set_material_usage(const Ref<Material>& m, MaterialUsage usage);

  // Material instances: the parent, parameter overrides by name (an existing override is
  // replaced) and the refresh after edits.
  static void set_material_instance_parent(const Ref<MaterialInstanceConstant>& mi, const Ref<MaterialInterface>& parent);
  static bool set_material_instance_scalar_parameter_value(const Ref<MaterialInstanceConstant>& mi,
                                                           const std::string& name, double value);
  static bool set_material_instance_vector_parameter_value(const Ref<MaterialInstanceConstant>& mi,
                                                           const std::string& name, const LinearColor& value);
  static bool set_material_instance_texture_parameter_value(const Ref<MaterialInstanceConstant>& mi,
                                                            const std::string& name, const Ref<Object>& value);
  static void update_material_instance(const Ref<MaterialInstanceConstant>& mi);

  // headless/material_params.cpp: the parameters a material or instance exposes (those of the
  // parameter expressions of the material at the root of its parent chain), static switches, and
  // dropping every override of an instance.
  static std::vector<Name> get_scalar_parameter_names(const Ref<MaterialInterface>& m);
  static std::vector<Name> get_vector_parameter_names(const Ref<MaterialInterface>& m);
  static std::vector<Name> get_texture_parameter_names(const Ref<MaterialInterface>& m);
  static std::vector<Name> get_static_switch_parameter_names(const Ref<MaterialInterface>& m);
  static bool set_material_instance_static_switch_parameter_value(const Ref<MaterialInstanceConstant>& mi,
                                                                  const std::string& name, bool value,
                                                                  bool update_static_permutation = true);
  static void clear_all_material_instance_parameters(const Ref<MaterialInstanceConstant>& mi);

  // Reading a graph (headless/material_queries.cpp). The expression feeding a material input, or an
  // empty handle; the input names of an expression; the sources of its inputs, one per input
  // position, an empty handle for an unconnected one.
  static Ref<MaterialExpression> get_material_property_input_node(const Ref<Material>& m, MaterialProperty property);
  static std::vector<std::string> get_material_expression_input_names(const Ref<MaterialExpression>& e);
  static std::vector<Ref<MaterialExpression>> get_inputs_for_material_expression(const Ref<Material>& m,
                                                                                 const Ref<MaterialExpression>& e);
  // An instance's value of a parameter: its own override, else the nearest parent's, else the
  // expression's default. A name the material lacks raises EditorError.
  static double get_material_instance_scalar_parameter_value(const Ref<MaterialInstanceConstant>& mi,
                                                             const std::string& name);
  static LinearColor get_material_instance_vector_parameter_value(const Ref<MaterialInstanceConstant>& mi,
                                                                  const std::string& name);
  static Ref<Object> get_material_instance_texture_parameter_value(const Ref<MaterialInstanceConstant>& mi,
                                                                   const std::string& name);
  // The textures a material or instance renders with, each once: the overrides along an
  // instance's parent chain, and the textures its base material's expressions hold.
  static std::vector<Ref<Texture>> get_used_textures(const Ref<MaterialInterface>& m);
};

// Adds the content of the editor's glTF import plugin that link-built materials use: the UV
// transform function and the default textures under "/InterchangeAssets/gltf", and its parent
// materials. An editor without the plugin lacks them.
void add_interchange_gltf_content();
// The plugin's parent materials alone (headless/gltf_parents.cpp): the Substrate master
// "/InterchangeAssets/gltf/Substrate/M_GLTF" and the classic instances
// "/InterchangeAssets/gltf/MaterialInstances/MI_<kind>[_<alpha>][_DS]", all exposing the glTF
// parameters. Tests delete them to stand for an editor without the plugin.
void add_gltf_parent_materials();

// The HLSL that stands for one Custom expression as the engine compiles it: its code is the body of
// a function whose parameters are its inputs, typed by what feeds them, and its additional outputs;
// an entry point calls it. Inputs that are unconnected or cannot be typed are added to `errors`.
std::string custom_function_source(const MaterialExpression& custom, std::vector<std::string>& errors);

}  // namespace unreal
