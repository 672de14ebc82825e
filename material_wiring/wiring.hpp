#pragma once
// Rebuilds a material's expression graph around a compiled node tree: one Custom expression holding
// the generated HLSL, one input expression (or short chain) per input, every output routed to a
// material attribute, the material's settings and, when the tree has one, its displacement program.
#include <map>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "common/json.hpp"
#include "headless/materials.hpp"

namespace corvane_wiring {

// The revision of the wiring. Callers put it in the rebuild key stored with each material, so a new
// value rebuilds every node-graph material on its next update.
inline constexpr int BUILD_VERSION = 6;

// A key that the compiled graph lacks or a value that a table of this module lacks.
struct LookupError : corvane::Error {
  using corvane::Error::Error;
};
// An input kind outside the vocabulary.
struct ValueError : corvane::Error {
  using corvane::Error::Error;
};

// Texture parameter name -> imported texture asset.
using Textures = std::map<std::string, unreal::Ref<unreal::Object>, std::less<>>;

// The Make Material Attributes input for a property key, or nullptr.
const char* pin_of(std::string_view property);
// The Custom output type of an HLSL result type ("float", "float3").
const unreal::CustomMaterialOutputType* out_type_of(std::string_view type);
const unreal::MaterialShadingModel* shading_of(std::string_view key);
const unreal::BlendMode* blend_of(std::string_view key);

// Empties `m`'s graph and rebuilds it from the CompiledGraph `comp`, then recompiles `m`. Texture
// inputs take their texture from `textures` (absent names get none). `mode` "emission" sends the
// main result to the emissive input, anything else to the base colour. Returns the main Custom
// expression. Everything `comp` must hold is checked before the old graph is touched: a malformed
// graph raises LookupError, ValueError or corvane::Error and leaves `m` as it was. Failures of the
// editor's operations pass through. The material is neither saved nor tagged here.
unreal::Ref<unreal::MaterialExpression> build(const unreal::Ref<unreal::Material>& m, const corvane::Json& comp,
                                              const Textures& textures = {}, std::string_view mode = "surface");

}  // namespace corvane_wiring
