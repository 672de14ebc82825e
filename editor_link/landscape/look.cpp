/*
 * Works out how each paint layer of a landscape material looks by walking the material's
 * expression graph. _mat_look_layers climbs the material-instance chain to the base material.
 * _mat_graph then records every expression reachable from Base Color (else Material Attributes),
 * with its connected inputs (links) and its readers (users). Each landscape layer expression names
 * the key that feeds its layer, and _look_source searches upstream from there for a texture sample
 * or a colour, with _look_coord reading the sample's tiling. Every parameter read goes through
 * _mi_value, so the nearest instance's value overrides the base material's default.
 */
#include "editor_link/landscape/look.hpp"

#include <algorithm>
#include <cctype>
#include <deque>
#include <set>
#include <tuple>

#include "common/error.hpp"
#include "editor_link/scene/names.hpp"

namespace corvane_editor {
namespace {

using unreal::LinearColor;
using unreal::MaterialEditingLibrary;
using unreal::Ref;
namespace ul = unreal;

std::string cls_of(const ExprRef& e) { return e->get_class().get_name(); }

template <class T>
T prop(const ExprRef& e, const char* name) {
  return e->get_editor_property<T>(name);
}

// A static empty list stands in for a key with no entry, so lookups on the const maps never insert
// and the returned reference stays valid after the call.
const KeyPairs& pairs_of(const std::map<std::string, KeyPairs>& m, const std::string& k) {
  static const KeyPairs none;
  auto it = m.find(k);
  return it == m.end() ? none : it->second;
}

// The source key of the first connected input of `k` named `input`, or "".
std::string source_named(const LookGraph& g, const std::string& k, std::string_view input) {
  for (const auto& [name, src] : pairs_of(g.links, k))
    if (name == input) return src;
  return {};
}

// Null for a key outside the graph; callers skip such keys rather than throwing.
const ExprRef* node(const LookGraph& g, const std::string& k) {
  auto it = g.nodes.find(k);
  return it == g.nodes.end() ? nullptr : &it->second;
}

// The scalar a tiling factor reads: the instance chain's value, else the expression's default.
double scalar_param(const ExprRef& e, const InstanceChain& mis) {
  std::any v = _mi_value(mis, "scalar", prop<std::string>(e, "parameter_name"));
  // An empty any, or a value of another type, falls through to the expression's own default; e.g.
  // a chain that lacks the parameter and a default of 4 give 4.
  if (auto* d = std::any_cast<double>(&v)) return *d;
  return prop<double>(e, "default_value");
}

std::array<double, 3> rgb_of(const LinearColor& c) { return {c.r, c.g, c.b}; }

bool is_word_char(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A layer's custom-expression input is letters or underscores, then digits to the end: the digits,
// or "" for any other name.
std::string custom_digits(const std::string& input) {
  std::size_t i = 0;
  while (i < input.size() && is_word_char(input[i])) ++i;
  // After the leading letters, anything but digits to the end gives "": "Weight" and "W2x" give
  // "", while "W2" gives "2".
  if (i == input.size() || !std::all_of(input.begin() + static_cast<long>(i), input.end(), is_digit)) return {};
  return input.substr(i);
}

// Whether `input` is letters or underscores followed by exactly `digits`.
bool names_layer(const std::string& input, const std::string& digits) {
  // The suffix must match exactly: with digits "2", "C2" passes but "C12" fails because '1' is not
  // a letter or underscore.
  if (!input.ends_with(digits)) return false;
  return std::all_of(input.begin(), input.end() - static_cast<long>(digits.size()), is_word_char);
}

}  // namespace

std::any _mi_value(const InstanceChain& mis, const std::string& kind, const std::string& name) {
  // Instances are tried nearest first, so a value set on the landscape's own instance wins over
  // one set on its parents.
  for (const auto& mi : mis) {
    std::optional<std::vector<std::string>> names;
    try {
      std::vector<unreal::Name> found;
      if (kind == "scalar") found = MaterialEditingLibrary::get_scalar_parameter_names(mi);
      else if (kind == "vector") found = MaterialEditingLibrary::get_vector_parameter_names(mi);
      else found = MaterialEditingLibrary::get_texture_parameter_names(mi);
      names.emplace();
      for (const auto& n : found) names->push_back(n.to_string());
    } catch (const corvane::Error&) {
      names.reset();
    }
    // An instance is skipped only when its names were listed and lack `name`; when listing failed,
    // the value query is still tried.
    if (names && std::find(names->begin(), names->end(), name) == names->end()) continue;
    try {
      if (kind == "scalar") return MaterialEditingLibrary::get_material_instance_scalar_parameter_value(mi, name);
      if (kind == "vector") return MaterialEditingLibrary::get_material_instance_vector_parameter_value(mi, name);
      return MaterialEditingLibrary::get_material_instance_texture_parameter_value(mi, name);
    } catch (const corvane::Error&) {
      // A failing value query moves on to the parent instance.
      continue;
    }
  }
  return {};
}

LookGraph _mat_graph(const Ref<ul::Material>& base) {
  LookGraph g;
  ExprRef root;
  // Material Attributes is tried only when Base Color has no connected expression or its query
  // fails.
  for (auto p : {ul::MaterialProperty::MP_BASE_COLOR, ul::MaterialProperty::MP_MATERIAL_ATTRIBUTES}) {
    try {
      root = MaterialEditingLibrary::get_material_property_input_node(base, p);
    } catch (const corvane::Error&) {
      root = {};
    }
    if (!root.is_none() && root.get()) break;
  }
  if (root.is_none() || !root.get()) return g;
  // Depth-first over a stack; an expression reached along several paths is stored once, but every
  // edge to it is still recorded in links and users.
  std::vector<ExprRef> stack{root};
  while (!stack.empty()) {
    ExprRef e = stack.back();
    stack.pop_back();
    const std::string key = e->get_path_name();
    // Visited keys are skipped on pop, which also stops cycles; order thus holds the pop order,
    // the order _mat_look_layers later visits layer expressions in.
    if (g.nodes.count(key)) continue;
    g.nodes[key] = e;
    g.order.push_back(key);
    std::vector<std::string> names;
    std::vector<ExprRef> inputs;
    try {
      names = MaterialEditingLibrary::get_material_expression_input_names(e);
    } catch (const corvane::Error&) {
      // A failing query leaves the expression with no inputs, as a leaf.
      names.clear();
    }
    try {
      inputs = MaterialEditingLibrary::get_inputs_for_material_expression(base, e);
    } catch (const corvane::Error&) {
      inputs.clear();
    }
    // Every visited expression gets a links entry, possibly empty.
    KeyPairs& links = g.links[key];
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const ExprRef& src = inputs[i];
      if (src.is_none() || !src.get()) continue;
      // Names and inputs are paired by position; an input without a name takes its index, e.g.
      // "0".
      const std::string name = i < names.size() ? names[i] : std::to_string(i);
      const std::string skey = src->get_path_name();
      links.emplace_back(name, skey);
      g.users[skey].emplace_back(key, name);
      stack.push_back(src);
    }
  }
  return g;
}

std::array<double, 2> _look_coord(const LookGraph& g, const std::string& k, const InstanceChain& mis) {
  for (const auto& [input, src] : pairs_of(g.links, k)) {
    // Only inputs named UVs, Coordinates or UV count, and the first of them that resolves decides.
    if (input != "UVs" && input != "Coordinates" && input != "UV") continue;
    const ExprRef* s = node(g, src);
    if (!s) continue;
    const std::string c = cls_of(*s);
    if (c == "MaterialExpressionTextureCoordinate") return {prop<double>(*s, "u_tiling"), prop<double>(*s, "v_tiling")};
    if (c == "MaterialExpressionLandscapeLayerCoords") {
      const double scale = prop<double>(*s, "mapping_scale");
      // Mapping scale 4 gives tiling [0.25, 0.25]; a scale of zero or less gives [1, 1].
      return scale > 0 ? std::array<double, 2>{1.0 / scale, 1.0 / scale} : std::array<double, 2>{1.0, 1.0};
    }
    if (c != "MaterialExpressionMultiply") continue;
    std::optional<std::array<double, 2>> base;
    double factor = 1.0;
    // Every Constant and scalar parameter input multiplies into the factor, and the last
    // TextureCoordinate input is the base; e.g. tiling (2, 3) with a Constant 0.5 gives (1, 1.5).
    for (const auto& [in2, src2] : pairs_of(g.links, src)) {
      const ExprRef* t = node(g, src2);
      if (!t) continue;
      const std::string c2 = cls_of(*t);
      if (c2 == "MaterialExpressionTextureCoordinate")
        base = std::array<double, 2>{prop<double>(*t, "u_tiling"), prop<double>(*t, "v_tiling")};
      else if (c2 == "MaterialExpressionConstant")
        factor *= prop<double>(*t, "r");
      else if (c2 == "MaterialExpressionScalarParameter")
        factor *= scalar_param(*t, mis);
    }
    // A Multiply with no TextureCoordinate input yields nothing, and the search goes on to the
    // next coordinate input.
    if (base) return {(*base)[0] * factor, (*base)[1] * factor};
  }
  return {1.0, 1.0};
}

std::optional<LookSource> _look_source(const LookGraph& g, const std::string& k, const InstanceChain& mis) {
  std::deque<std::string> queue{k};
  std::set<std::string> seen;
  std::optional<std::array<double, 3>> colour;
  // Breadth-first, so a source nearer `k` wins over a farther one of the same kind.
  while (!queue.empty()) {
    const std::string key = queue.front();
    queue.pop_front();
    const ExprRef* e = node(g, key);
    // A key can be queued more than once through different paths, so seen is checked on pop.
    if (seen.count(key) || !e) continue;
    seen.insert(key);
    const std::string c = cls_of(*e);
    if (c.find("TextureSample") != std::string::npos) {
      Ref<ul::Object> tex;
      // A texture parameter asks the instance chain first and falls back to the expression's own
      // texture.
      if (c.find("Parameter") != std::string::npos) {
        std::any v = _mi_value(mis, "texture", prop<std::string>(*e, "parameter_name"));
        if (auto* t = std::any_cast<Ref<ul::Object>>(&v)) tex = *t;
      }
      if (tex.is_none() || !tex.get()) {
        try {
          tex = prop<Ref<ul::Object>>(*e, "texture");
        } catch (const corvane::Error&) {
          tex = {};
        }
      }
      // A texture returns at once, even after a colour was found, so a texture anywhere upstream
      // beats any colour; a sample without a texture keeps searching through its inputs.
      if (!tex.is_none() && tex.get()) return LookSource{tex->get_path_name(), _look_coord(g, key, mis), std::nullopt};
    } else if (!colour) {
      if (c == "MaterialExpressionConstant3Vector" || c == "MaterialExpressionConstant4Vector") {
        colour = rgb_of(prop<LinearColor>(*e, "constant"));
      } else if (c == "MaterialExpressionVectorParameter") {
        std::any v = _mi_value(mis, "vector", prop<std::string>(*e, "parameter_name"));
        auto* lc = std::any_cast<LinearColor>(&v);
        colour = rgb_of(lc ? *lc : prop<LinearColor>(*e, "default_value"));
      }
    }
    for (const auto& [input, src] : pairs_of(g.links, key)) queue.push_back(src);
  }
  if (!colour) return std::nullopt;
  LookSource out;
  out.rgb = std::array<double, 3>{_r((*colour)[0], 4), _r((*colour)[1], 4), _r((*colour)[2], 4)};
  return out;
}

std::vector<LayerLook> _mat_look_layers(const Ref<ul::MaterialInterface>& mat) {
  InstanceChain mis;
  Ref<ul::MaterialInterface> cur = mat;
  // mis ends up ordered from the landscape's own instance to the one just below the base material.
  while (!cur.is_none() && cur.get() && cur->is_a<ul::MaterialInstanceConstant>()) {
    auto mi = cur.cast<ul::MaterialInstanceConstant>();
    mis.push_back(mi);
    cur = mi->parent;
  }
  if (cur.is_none() || !cur.get()) return {};
  auto base = cur.cast<ul::Material>();
  // A chain ending in an interface that is not a Material yields no layers.
  if (base.is_none()) return {};
  const LookGraph g = _mat_graph(base);

  std::map<std::string, LayerLook> found;
  auto put = [&](const std::string& name, long long order, const std::string& src) {
    // The first expression in graph order that yields a look claims a name, and a later one never
    // replaces it even with a lower order; a failed lookup leaves the name free.
    if (name.empty() || found.count(name) || src.empty()) return;
    if (auto look = _look_source(g, src, mis)) found[name] = LayerLook{name, order, *look};
  };

  for (const std::string& key : g.order) {
    const ExprRef& e = g.nodes.at(key);
    const std::string c = cls_of(e);
    if (c == "MaterialExpressionLandscapeLayerBlend") {
      std::vector<std::string> names;
      for (const auto& l : prop<std::vector<ul::LayerBlendInput>>(e, "layers")) names.push_back(l.layer_name.to_string());
      for (const auto& [input, src] : pairs_of(g.links, key)) {
        if (!input.starts_with("Layer ")) continue;
        // Input "Layer Rock" names layer Rock; with the node's layers [Grass, Rock] its order is
        // 101, and a name missing from the list gets 199.
        const std::string name = input.substr(6);
        auto at = std::find(names.begin(), names.end(), name);
        put(name, 100 + (at == names.end() ? 99 : at - names.begin()), src);
      }
    } else if (c == "MaterialExpressionLandscapeLayerWeight") {
      put(prop<std::string>(e, "parameter_name"), 300, source_named(g, key, "Layer"));
    } else if (c == "MaterialExpressionLandscapeLayerSample") {
      const std::string name = prop<std::string>(e, "parameter_name");
      // A layer sample has no input to follow; its look comes from what each consumer combines it
      // with.
      for (const auto& [consumer, input] : pairs_of(g.users, key)) {
        const ExprRef* u = node(g, consumer);
        if (!u) continue;
        const std::string uc = cls_of(*u);
        if (uc == "MaterialExpressionLinearInterpolate") {
          // The sample must drive the Lerp's Alpha; B is then taken as the layer's look.
          if (input == "Alpha") put(name, 200, source_named(g, consumer, "B"));
        } else if (uc == "MaterialExpressionMultiply") {
          for (const auto& [in2, src2] : pairs_of(g.links, consumer))
            if (src2 != key) {
              put(name, 200, src2);
              break;
            }
        } else if (uc == "MaterialExpressionCustom") {
          // E.g. the sample feeding input "W2" gives digits "2": inputs such as "C2" or "T2"
          // become candidates, names starting with H are dropped, names starting with C sort first
          // while the rest keep input order, and the order is 2.
          const std::string digits = custom_digits(input);
          if (digits.empty()) continue;
          std::vector<std::pair<std::string, std::string>> cands;
          for (const auto& [in2, src2] : pairs_of(g.links, consumer)) {
            if (in2 == input || !names_layer(in2, digits)) continue;
            // names_layer has already rejected empty names, so in2[0] exists.
            if (std::toupper(static_cast<unsigned char>(in2[0])) == 'H') continue;
            cands.emplace_back(in2, src2);
          }
          std::stable_sort(cands.begin(), cands.end(), [](const auto& a, const auto& b) {
            auto is_c = [](const std::string& s) { return !s.empty() && std::toupper(static_cast<unsigned char>(s[0])) == 'C'; };
            return is_c(a.first) && !is_c(b.first);
          });
          if (cands.empty()) continue;
          long long order;
          try {
            order = std::stoll(digits);
          } catch (const std::out_of_range&) {
            continue;  // no layer carries a number this long
          }
          put(name, order, cands.front().second);
        }
      }
    }
  }

  std::vector<LayerLook> out;
  // found iterates in name order and names are unique, so the result is ordered by name within
  // each order value.
  for (auto& [name, l] : found) out.push_back(std::move(l));
  std::stable_sort(out.begin(), out.end(),
                   [](const LayerLook& a, const LayerLook& b) { return std::tie(a.order, a.name) < std::tie(b.order, b.name); });
  return out;
}

std::vector<LayerLook> _ter_look_layers(const Ref<ul::Landscape>& land) {
  // The property may arrive typed as a material interface or as a plain object; anything else
  // leaves mat empty, and _mat_look_layers then returns no layers.
  std::any v = land->get_editor_property_any("landscape_material");
  Ref<ul::MaterialInterface> mat;
  if (auto* m = std::any_cast<Ref<ul::MaterialInterface>>(&v)) mat = *m;
  else if (auto* o = std::any_cast<Ref<ul::Object>>(&v)) mat = o->cast<ul::MaterialInterface>();
  return _mat_look_layers(mat);
}

}  // namespace corvane_editor
