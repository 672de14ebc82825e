#pragma once
// The look of a landscape's paint layers as its material shows them: the material's expression
// graph is walked from Base Color, each landscape layer expression is followed to the texture
// sample or colour that gives its layer its appearance, and parameter values come from the
// material-instance chain. Reads the editor only; nothing is cached.
#include <any>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "headless/actor.hpp"
#include "headless/materials.hpp"

namespace corvane_editor {

using ExprRef = unreal::Ref<unreal::MaterialExpression>;
// Material instances from the landscape's material up to (not including) the base material.
using InstanceChain = std::vector<unreal::Ref<unreal::MaterialInstanceConstant>>;
// (input name, source key) or (consumer key, input name), by expression key.
using KeyPairs = std::vector<std::pair<std::string, std::string>>;

// The expression graph feeding a material's Base Color (or Material Attributes), keyed by
// expression path name. `order` lists the keys in the order the walk first reached them.
struct LookGraph {
  std::vector<std::string> order;
  std::map<std::string, ExprRef> nodes;
  std::map<std::string, KeyPairs> links;  // connected inputs in input order: (input name, source key)
  std::map<std::string, KeyPairs> users;  // who reads an expression: (consumer key, input name)
};

// What supplies a layer's appearance: a texture with its tiling, or a flat linear colour.
struct LookSource {
  std::string tex;                           // texture object path; empty for a colour look
  std::array<double, 2> tile{1.0, 1.0};      // texture looks
  std::optional<std::array<double, 3>> rgb;  // colour looks, rounded to 4 decimals
};

// One paint layer's look with its sort key (custom-expression digits, 100 + blend position or
// 199, 200 for a layer sample, 300 for a layer weight).
struct LayerLook {
  std::string name;
  long long order = 0;
  LookSource look;
};

// The looks of the paint layers of `mat`, at most one per name, sorted by (order, name); empty
// when there is no material or its instance chain ends in nothing. Editor errors other than the
// swallowed graph and parameter queries reach the caller.
std::vector<LayerLook> _mat_look_layers(const unreal::Ref<unreal::MaterialInterface>& mat);
// `_mat_look_layers` of a landscape's "landscape_material".
std::vector<LayerLook> _ter_look_layers(const unreal::Ref<unreal::Landscape>& land);

// The graph walk from the base material's Base Color (else Material Attributes) input.
LookGraph _mat_graph(const unreal::Ref<unreal::Material>& base);
// Breadth-first search upstream of `k` for a texture sample (which wins) or a first colour.
std::optional<LookSource> _look_source(const LookGraph& g, const std::string& k, const InstanceChain& mis);
// The [u, v] tiling of texture sample `k` from what feeds its coordinates; [1, 1] by default.
std::array<double, 2> _look_coord(const LookGraph& g, const std::string& k, const InstanceChain& mis);
// A parameter's value from the nearest instance that has it: double ("scalar"), LinearColor
// ("vector") or Ref<Object> ("texture"); an empty any when none yields one.
std::any _mi_value(const InstanceChain& mis, const std::string& kind, const std::string& name);

}  // namespace corvane_editor
