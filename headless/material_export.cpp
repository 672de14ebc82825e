/*
 * Turns a material handle into glTF-style terms. export_material_of first walks the instance chain
 * to the base material and to the nearest blend-mode and sidedness overrides. It then sets
 * `alpha_mode` before either reader runs, because read_graph uses it to choose which opacity input
 * to read. Instances whose root declares a "BaseColorFactor" vector parameter are read by
 * parameter name; anything else is read by an Evaluator that walks the base material's graph,
 * using instance overrides in place of expression defaults. make_finite clamps every number as the
 * last step.
 */
#include "headless/material_export.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "headless/assets.hpp"

namespace unreal {

namespace {

// A chain of instances, or a graph, deeper than this is taken for a cycle.
constexpr int MAX_EXPORT_DEPTH = 64;

// What feeds one material input: a constant part and, when a texture is sampled, that texture
// (`texture_alpha` when its alpha output is what is used).
struct Fed {
  // A default-constructed Fed has `known` false, and eval returns one for a null expression, too
  // deep a chain or nothing usable, so callers leave ExportMaterial's defaults in place.
  std::array<double, 4> v{0.0, 0.0, 0.0, 1.0};
  Ref<Texture2D> texture;
  bool texture_alpha = false;
  bool known = false;  // false: nothing that could be evaluated feeds the input
};

// Drops the 18-character "MaterialExpression" prefix, so "MaterialExpressionMultiply" gives
// "Multiply"; a class name without the prefix comes back whole.
std::string short_class(const MaterialExpression& e) {
  std::string n = e.get_class().get_name();
  return n.rfind("MaterialExpression", 0) == 0 ? n.substr(18) : n;
}

// One value in all three colour channels, with alpha 1 and no texture: splat(0.3) gives {0.3, 0.3,
// 0.3, 1}.
Fed splat(double x) { return {{x, x, x, 1.0}, {}, false, true}; }

// A colour, or one of its components when the output names one.
Fed color_output(const LinearColor& c, const std::string& output) {
  // A component output is spread over all channels: output "G" of (0.2, 0.4, 0.6, 1) gives {0.4,
  // 0.4, 0.4, 1}; any other output name, "" included, gives the whole colour.
  if (output == "R") return splat(c.r);
  if (output == "G") return splat(c.g);
  if (output == "B") return splat(c.b);
  if (output == "A") return splat(c.a);
  return {{c.r, c.g, c.b, c.a}, {}, false, true};
}

// A texture that stands for "no texture": the import plugin's placeholders.
Ref<Texture2D> real_texture(const Ref<Object>& o) {
  auto t = o.cast<Texture2D>();
  // An object that is not a Texture2D, an empty handle and a texture whose package lies under
  // /InterchangeAssets/ all give an empty handle.
  if (t.expired() || t->package_name().rfind("/InterchangeAssets/", 0) == 0) return {};
  return t;
}

// Evaluates expression outputs recursively into Fed values and appends what it cannot carry to
// `out_.left_out`. `inst_` is empty when the material is not an instance, and then expression
// defaults are used directly.
class Evaluator {
 public:
  Evaluator(const Ref<MaterialInterface>& m, ExportMaterial& out) : out_(out), inst_(m.cast<MaterialInstanceConstant>()) {}

  // Each of the three lookups asks the instance chain first; the nearest override wins, else the
  // root declaration's default. Any EditorError, such as a parameter the root does not declare,
  // falls back to this expression's own property.
  double scalar(const MaterialExpression& e) {
    const std::string name = e.get_editor_property<std::string>("parameter_name");
    if (!inst_.expired()) {
      try {
        return MaterialEditingLibrary::get_material_instance_scalar_parameter_value(inst_, name);
      } catch (const EditorError&) {
      }
    }
    return e.get_editor_property<double>("default_value");
  }
  LinearColor vector(const MaterialExpression& e) {
    const std::string name = e.get_editor_property<std::string>("parameter_name");
    if (!inst_.expired()) {
      try {
        return MaterialEditingLibrary::get_material_instance_vector_parameter_value(inst_, name);
      } catch (const EditorError&) {
      }
    }
    return e.get_editor_property<LinearColor>("default_value");
  }
  Ref<Object> texture_param(const MaterialExpression& e) {
    const std::string name = e.get_editor_property<std::string>("parameter_name");
    if (!inst_.expired()) {
      try {
        return MaterialEditingLibrary::get_material_instance_texture_parameter_value(inst_, name);
      } catch (const EditorError&) {
      }
    }
    return e.get_editor_property<Ref<Object>>("texture");
  }

  // What the output `output` of `e` gives, for the material input named `input` (for the log).
  Fed eval(const MaterialExpression* e, const std::string& output, const std::string& input, int depth) {
    // The depth limit stops a cyclic graph; each nested eval call adds one.
    if (!e || depth > MAX_EXPORT_DEPTH) return {};
    const std::string cls = short_class(*e);
    if (cls == "Constant") return splat(e->get_editor_property<double>("r"));
    if (cls == "Constant3Vector" || cls == "Constant4Vector")
      return color_output(e->get_editor_property<LinearColor>("constant"), output);
    if (cls == "ScalarParameter") return splat(scalar(*e));
    if (cls == "VectorParameter") return color_output(vector(*e), output);
    // The texture comes from the instance parameter, from a connected Tex pin only when a
    // TextureObjectParameter feeds it (any other source gives none), or else from the expression's
    // own property.
    if (cls == "TextureSample" || cls == "TextureSampleParameter2D") {
      Ref<Object> tex;
      if (cls == "TextureSampleParameter2D")
        tex = texture_param(*e);
      else if (const ExpressionOutput* src = e->connection("Tex"); src && src->expression.get())
        tex = short_class(*src->expression.get()) == "TextureObjectParameter" ? texture_param(*src->expression.get())
                                                                              : Ref<Object>();
      else
        tex = e->get_editor_property<Ref<Object>>("texture");
      // The constant part is 1 so that a Multiply with a factor leaves the factor. Without a real
      // texture the sample becomes a plain white constant.
      Fed f{{1.0, 1.0, 1.0, 1.0}, real_texture(tex), output == "A", true};
      if (f.texture.expired()) f = splat(1.0);
      // A single colour channel cannot be bound as a texture term, so the texture is dropped and
      // the constant 1 remains.
      if (output == "R" || output == "G" || output == "B") {
        if (!f.texture.expired()) out_.left_out.push_back("the " + output + " channel of a texture on " + input);
        f.texture = {};
      }
      return f;
    }
    if (cls == "Multiply") {
      // Each operand is its connected pin or, when the pin is unconnected, the constant in const_a
      // or const_b.
      Fed a = operand(*e, "A", "const_a", input, depth), b = operand(*e, "B", "const_b", input, depth);
      // With two textures, only A's is kept.
      if (!a.texture.expired() && !b.texture.expired()) {
        out_.left_out.push_back("a texture times a texture on " + input);
        b.texture = {};
      }
      // The result carries whichever operand's texture, and its texture_alpha, and multiplies the
      // constants per component: a constant (0.5, 0.5, 0.5, 1) times a sample (1, 1, 1, 1) gives
      // (0.5, 0.5, 0.5, 1) with the sample's texture.
      Fed r = a.texture.expired() ? b : a;
      for (int i = 0; i < 4; ++i) r.v[i] = a.v[i] * b.v[i];
      r.known = a.known || b.known;
      return r;
    }
    // Anything else is not evaluated here: the first constant that feeds it stands in.
    out_.left_out.push_back(cls + " on " + input);
    // Connections are tried in the order `connections` holds them. Textured or unknown results are
    // skipped, so an expression fed only by textures gives an unknown Fed.
    for (const auto& [name, src] : e->connections) {
      (void)name;
      Fed f = eval(src.expression.get(), src.output, input, depth + 1);
      if (f.known && f.texture.expired()) return f;
    }
    return {};
  }

  // With material attributes, the value comes from the pin named `attribute` of a
  // MakeMaterialAttributes node on MP_MATERIAL_ATTRIBUTES, and any other node there gives nothing.
  // Otherwise it comes from the property's own input. `label` only names the input in `left_out`.
  Fed input(const Material& base, MaterialProperty p, const char* attribute, const char* label) {
    const ExpressionOutput* src = nullptr;
    if (base.use_material_attributes) {
      auto it = base.property_inputs.find(MaterialProperty::MP_MATERIAL_ATTRIBUTES);
      const MaterialExpression* make = it == base.property_inputs.end() ? nullptr : it->second.expression.get();
      if (make && short_class(*make) == "MakeMaterialAttributes") src = make->connection(attribute);
    } else if (auto it = base.property_inputs.find(p); it != base.property_inputs.end()) {
      src = &it->second;
    }
    return src ? eval(src->expression.get(), src->output, label, 0) : Fed{};
  }

 private:
  Fed operand(const MaterialExpression& e, const char* pin, const char* fallback, const std::string& input, int depth) {
    if (const ExpressionOutput* src = e.connection(pin); src && src->expression.get())
      return eval(src->expression.get(), src->output, input, depth + 1);
    return splat(e.get_editor_property<double>(fallback));
  }

  ExportMaterial& out_;
  Ref<MaterialInstanceConstant> inst_;
};

const Material* base_material(const MaterialInterface* m) {
  for (int i = 0; m && i < MAX_EXPORT_DEPTH; ++i) {
    if (auto* mat = dynamic_cast<const Material*>(m)) return mat;
    auto* mi = dynamic_cast<const MaterialInstanceConstant*>(m);
    if (!mi) return nullptr;
    m = mi->parent.get();
  }
  return nullptr;
}

// The blend mode and sidedness an instance shows: the nearest override along its chain, else
// the base material's; the import plugin's double-sided parents say so in their name ("_DS").
void blend_and_sides(const MaterialInterface* m, BlendMode& blend, bool& two_sided) {
  // Only the nearest override of each setting counts: later ancestors fill only what is still
  // unset. If the chain ends without a Material, through a foreign type or the depth limit,
  // `blend` and `two_sided` keep the caller's values.
  bool blend_set = false, sides_set = false;
  for (int i = 0; m && i < MAX_EXPORT_DEPTH; ++i) {
    if (auto* mat = dynamic_cast<const Material*>(m)) {
      if (!blend_set) blend = mat->blend_mode;
      if (!sides_set) two_sided = mat->two_sided;
      return;
    }
    auto* mi = dynamic_cast<const MaterialInstanceConstant*>(m);
    if (!mi) return;
    const auto& o = mi->base_property_overrides;
    if (!blend_set && o.override_blend_mode) blend = o.blend_mode, blend_set = true;
    if (!sides_set && o.override_two_sided) two_sided = o.two_sided, sides_set = true;
    // The "_DS" name is consulted only after this level's own sidedness override.
    if (!sides_set && mi->get_name().ends_with("_DS")) two_sided = true, sides_set = true;
    m = mi->parent.get();
  }
}

// Every blend mode other than opaque and masked, such as translucent, additive or modulate,
// becomes BLEND.
ExportAlphaMode alpha_of(BlendMode b) {
  if (b == BlendMode::BLEND_OPAQUE) return ExportAlphaMode::OPAQUE;
  return b == BlendMode::BLEND_MASKED ? ExportAlphaMode::MASK : ExportAlphaMode::BLEND;
}

// Looks only at the root material's vector parameter names; errors from that lookup propagate to
// the caller.
bool declares_vector(const Ref<MaterialInterface>& m, const char* name) {
  for (const Name& n : MaterialEditingLibrary::get_vector_parameter_names(m))
    if (n.to_string() == name) return true;
  return false;
}

// An instance of the import plugin's parents: its parameters are the glTF terms.
void read_gltf_parameters(const Ref<MaterialInstanceConstant>& mi, ExportMaterial& out) {
  // Each lookup falls back to the glTF default when the parameter is missing.
  auto scalar = [&](const char* n, double fallback) {
    try {
      return MaterialEditingLibrary::get_material_instance_scalar_parameter_value(mi, n);
    } catch (const EditorError&) {
      return fallback;
    }
  };
  auto vector = [&](const char* n, LinearColor fallback) {
    try {
      return MaterialEditingLibrary::get_material_instance_vector_parameter_value(mi, n);
    } catch (const EditorError&) {
      return fallback;
    }
  };
  auto texture = [&](const char* n) {
    try {
      return real_texture(MaterialEditingLibrary::get_material_instance_texture_parameter_value(mi, n));
    } catch (const EditorError&) {
      return Ref<Texture2D>();
    }
  };
  const LinearColor base = vector("BaseColorFactor", {1, 1, 1, 1});
  out.base_color = {base.r, base.g, base.b, base.a};
  out.base_color_texture = texture("BaseColorTexture");
  out.metallic = scalar("MetallicFactor", 1.0);
  out.roughness = scalar("RoughnessFactor", 1.0);
  out.metallic_roughness_texture = texture("MetallicRoughnessTexture");
  const LinearColor em = vector("EmissiveFactor", {0, 0, 0, 1});
  const double strength = scalar("EmissiveStrength", 1.0);
  // The factor is scaled by the strength: a factor of (1, 0.5, 0) with a strength of 4 gives (4,
  // 2, 0).
  out.emissive = {em.r * strength, em.g * strength, em.b * strength};
  out.emissive_texture = texture("EmissiveTexture");
  out.normal_texture = texture("NormalTexture");
  out.normal_scale = scalar("NormalScale", 1.0);
  // The parameter is rounded, so 1.4 gives 1, which is MASK in ExportAlphaMode's order. The
  // default -1, or any value outside 0..2, keeps the mode taken from the blend mode.
  const long mode = std::lround(scalar("AlphaMode", -1.0));
  if (mode >= 0 && mode <= 2) out.alpha_mode = static_cast<ExportAlphaMode>(mode);
  out.alpha_cutoff = scalar("AlphaCutoff", 0.5);
}

void read_graph(const Ref<MaterialInterface>& m, const Material& base, ExportMaterial& out) {
  Evaluator ev(m, out);
  // Each term is overwritten only when its input is known. Only RGB is copied here; alpha waits
  // for the opacity step.
  if (Fed f = ev.input(base, MaterialProperty::MP_BASE_COLOR, "BaseColor", "BaseColor"); f.known) {
    std::copy(f.v.begin(), f.v.begin() + 3, out.base_color.begin());
    out.base_color_texture = f.texture;
  }
  auto scalar_term = [&](MaterialProperty p, const char* name, double& into) {
    Fed f = ev.input(base, p, name, name);
    if (!f.known) return;
    // A scalar term takes the red channel, and a texture feeding it is dropped.
    into = f.v[0];
    if (!f.texture.expired()) out.left_out.push_back(std::string("a texture on ") + name);
  };
  scalar_term(MaterialProperty::MP_METALLIC, "Metallic", out.metallic);
  scalar_term(MaterialProperty::MP_ROUGHNESS, "Roughness", out.roughness);
  if (Fed f = ev.input(base, MaterialProperty::MP_EMISSIVE_COLOR, "EmissiveColor", "EmissiveColor"); f.known) {
    out.emissive = {f.v[0], f.v[1], f.v[2]};
    out.emissive_texture = f.texture;
  }
  // Only a texture is taken for the normal; a constant normal leaves the default.
  if (Fed f = ev.input(base, MaterialProperty::MP_NORMAL, "Normal", "Normal"); !f.texture.expired())
    out.normal_texture = f.texture;
  // This relies on export_material_of having set `alpha_mode` from the blend mode before
  // read_graph runs.
  if (out.alpha_mode != ExportAlphaMode::OPAQUE) {
    const bool mask = out.alpha_mode == ExportAlphaMode::MASK;
    const char* name = mask ? "OpacityMask" : "Opacity";
    Fed f = ev.input(base, mask ? MaterialProperty::MP_OPACITY_MASK : MaterialProperty::MP_OPACITY, name, name);
    if (f.known) {
      out.base_color[3] = f.v[0];
      // The opacity travels in the base colour texture's alpha: only that texture's own alpha fits.
      if (!f.texture.expired() && !(f.texture_alpha && f.texture == out.base_color_texture))
        out.left_out.push_back(std::string("a texture on ") + name);
    }
    // The cutoff comes from the base material even when nothing known feeds the mask.
    if (mask) out.alpha_cutoff = base.opacity_mask_clip_value;
  }
}

// Terms read from the material may overflow on the way (a factor of 1e308 times a strength of
// 1e308): each is kept within what the files can hold.
void make_finite(ExportMaterial& m) {
  for (double& v : m.base_color) v = finite_float(v);
  for (double& v : m.emissive) v = finite_float(v);
  for (double* v : {&m.metallic, &m.roughness, &m.alpha_cutoff, &m.normal_scale}) *v = finite_float(*v);
}

}  // namespace

// A value of 1e308 * 1e308 is infinity and becomes the largest finite float; NaN becomes 0.
double finite_float(double v) {
  constexpr double most = std::numeric_limits<float>::max();
  return std::isnan(v) ? 0.0 : std::clamp(v, -most, most);
}

ExportMaterial export_material_of(const Ref<MaterialInterface>& m) {
  ExportMaterial out;
  if (m.expired()) {
    out.name = "Material";
    return out;
  }
  out.name = m->get_name();
  // `base` may be null, and then an instance without the glTF parameters keeps only its name,
  // blend and sidedness.
  const Material* base = base_material(m.get());
  BlendMode blend = BlendMode::BLEND_OPAQUE;
  blend_and_sides(m.get(), blend, out.two_sided);
  out.alpha_mode = alpha_of(blend);
  auto mi = m.cast<MaterialInstanceConstant>();
  // A plain Material that declares "BaseColorFactor" still goes through the graph: the parameter
  // path needs an instance.
  if (!mi.expired() && declares_vector(m, "BaseColorFactor"))
    read_gltf_parameters(mi, out);
  else if (base)
    read_graph(m, *base, out);
  make_finite(out);
  return out;
}

ExportMaterial export_material_of_slot(const StaticMaterial& slot) {
  if (slot.material_interface.expired()) {
    ExportMaterial out;
    out.name = slot.material_slot_name.to_string();
    return out;
  }
  return export_material_of(slot.material_interface);
}

}  // namespace unreal
