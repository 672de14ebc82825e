// Reading material graphs and parameters the way the scripting interface offers it: what feeds a
// material input or an expression's inputs, and parameter names and values along an instance chain.
#include <algorithm>
#include <set>

#include "headless/editor.hpp"
#include "headless/materials.hpp"
#include "headless/textures.hpp"

namespace unreal {
namespace {

// The expression classes that declare parameters of each kind, and the property holding the
// default value.
struct ParamKind {
  std::vector<std::string_view> classes;
  std::string_view default_prop;
};
const ParamKind SCALAR{{"MaterialExpressionScalarParameter"}, "default_value"};
const ParamKind VECTOR{{"MaterialExpressionVectorParameter"}, "default_value"};
const ParamKind TEXTURE{{"MaterialExpressionTextureSampleParameter2D", "MaterialExpressionTextureObjectParameter"},
                        "texture"};

// The plain material at the end of a chain of instances, or nullptr. A chain longer than this is
// taken for a cycle.
constexpr int MAX_CHAIN = 64;
const Material* base_of(const MaterialInterface* m) {
  for (int i = 0; m && i < MAX_CHAIN; ++i) {
    if (auto* mat = dynamic_cast<const Material*>(m)) return mat;
    auto* mi = dynamic_cast<const MaterialInstanceConstant*>(m);
    if (!mi) return nullptr;
    m = mi->parent.get();
  }
  return nullptr;
}

// The parameter expression of that kind and name in the base material, or nullptr.
const MaterialExpression* declaration(const MaterialInterface* m, const ParamKind& kind, const std::string& name) {
  const Material* base = base_of(m);
  if (!base) return nullptr;
  for (const auto& e : base->expressions) {
    const std::string& cls = e->get_class().get_name();
    if (std::find(kind.classes.begin(), kind.classes.end(), cls) == kind.classes.end()) continue;
    if (std::any_cast<std::string>(e->get_editor_property_any("parameter_name")) == name) return e.get();
  }
  return nullptr;
}

// The value an instance shows for a parameter: the nearest override along the chain, else the
// declaring expression's default.
template <class V, class List>
V value_of(const Ref<MaterialInstanceConstant>& mi, const ParamKind& kind, List MaterialInstanceConstant::*list,
           const std::string& name, const char* call) {
  editor().faults.check(call);
  const MaterialInterface* m = mi.operator->();
  const MaterialExpression* decl = declaration(m, kind, name);
  if (!decl) throw EditorError("no parameter " + name);
  for (int i = 0; m && i < MAX_CHAIN; ++i) {
    auto* inst = dynamic_cast<const MaterialInstanceConstant*>(m);
    if (!inst) break;
    for (const auto& v : inst->*list)
      if (v.parameter_info.name == name) return v.parameter_value;
    m = inst->parent.get();
  }
  return std::any_cast<V>(decl->get_editor_property_any(kind.default_prop));
}

}  // namespace

Ref<MaterialExpression> MaterialEditingLibrary::get_material_property_input_node(const Ref<Material>& m,
                                                                                 MaterialProperty property) {
  editor().faults.check("MaterialEditingLibrary.get_material_property_input_node");
  auto it = m->property_inputs.find(property);
  if (it == m->property_inputs.end() || it->second.expression.expired()) return {};
  return it->second.expression;
}

std::vector<std::string> MaterialEditingLibrary::get_material_expression_input_names(const Ref<MaterialExpression>& e) {
  editor().faults.check("MaterialEditingLibrary.get_material_expression_input_names");
  return e->input_names();
}

std::vector<Ref<MaterialExpression>> MaterialEditingLibrary::get_inputs_for_material_expression(
    const Ref<Material>& m, const Ref<MaterialExpression>& e) {
  editor().faults.check("MaterialEditingLibrary.get_inputs_for_material_expression");
  const MaterialExpression& x = *e;
  if (x.outer != m.get()) throw EditorError(x.get_name() + " is not an expression of " + m->get_path_name());
  std::vector<Ref<MaterialExpression>> out;
  for (const std::string& in : x.input_names()) {
    const ExpressionOutput* c = x.connection(in);
    out.push_back(c && !c->expression.expired() ? c->expression : Ref<MaterialExpression>());
  }
  return out;
}


double MaterialEditingLibrary::get_material_instance_scalar_parameter_value(const Ref<MaterialInstanceConstant>& mi,
                                                                            const std::string& name) {
  return value_of<double>(mi, SCALAR, &MaterialInstanceConstant::scalar_parameter_values, name,
                          "MaterialEditingLibrary.get_material_instance_scalar_parameter_value");
}
LinearColor MaterialEditingLibrary::get_material_instance_vector_parameter_value(
    const Ref<MaterialInstanceConstant>& mi, const std::string& name) {
  return value_of<LinearColor>(mi, VECTOR, &MaterialInstanceConstant::vector_parameter_values, name,
                               "MaterialEditingLibrary.get_material_instance_vector_parameter_value");
}
Ref<Object> MaterialEditingLibrary::get_material_instance_texture_parameter_value(
    const Ref<MaterialInstanceConstant>& mi, const std::string& name) {
  return value_of<Ref<Object>>(mi, TEXTURE, &MaterialInstanceConstant::texture_parameter_values, name,
                               "MaterialEditingLibrary.get_material_instance_texture_parameter_value");
}

std::vector<Ref<Texture>> MaterialEditingLibrary::get_used_textures(const Ref<MaterialInterface>& m) {
  editor().faults.check("MaterialEditingLibrary.get_used_textures");
  std::vector<Ref<Texture>> out;
  auto add = [&](const Ref<Object>& o) {
    auto t = o.cast<Texture>();
    if (!t.expired() && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  };
  // Along the chain the nearest override of a parameter is the one shown; the base material's own
  // textures count where no instance overrides their parameter.
  std::set<std::string> overridden;
  const MaterialInterface* at = m.operator->();
  for (int i = 0; at && i < MAX_CHAIN; ++i) {
    auto* inst = dynamic_cast<const MaterialInstanceConstant*>(at);
    if (!inst) break;
    for (const auto& v : inst->texture_parameter_values)
      if (overridden.insert(v.parameter_info.name).second) add(v.parameter_value);
    at = inst->parent.get();
  }
  if (const Material* base = base_of(m.operator->()))
    for (const auto& e : base->expressions) {
      auto tex = e->values.find("texture");
      if (tex == e->values.end()) continue;
      auto name = e->values.find("parameter_name");
      if (name != e->values.end() && overridden.count(std::any_cast<std::string>(name->second))) continue;
      add(std::any_cast<Ref<Object>>(tex->second));
    }
  return out;
}

}  // namespace unreal
