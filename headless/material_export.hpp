#pragma once
// A material as the exporters hand it on: the glTF metallic-roughness terms (factors, the textures
// bound to them, alpha mode, normal map), read from the material as the editor holds it. Two
// shapes are understood: instances of the glTF import plugin's parents, whose parameters are those
// terms already, and material graphs whose inputs are fed by constants, parameters and texture
// samples (a texture times a constant keeps both). Anything else in a graph cannot be evaluated
// here; the constants that feed it stand in, and `left_out` names what was dropped.
#include <array>
#include <string>
#include <vector>

#include "headless/materials.hpp"
#include "headless/textures.hpp"

namespace unreal {

enum class ExportAlphaMode { OPAQUE, MASK, BLEND };

struct ExportMaterial {
  std::string name;
  std::array<double, 4> base_color{0.5, 0.5, 0.5, 1.0};  // linear RGB and opacity
  double metallic = 0.0;
  double roughness = 0.5;
  std::array<double, 3> emissive{0.0, 0.0, 0.0};
  ExportAlphaMode alpha_mode = ExportAlphaMode::OPAQUE;
  double alpha_cutoff = 0.5;
  bool two_sided = false;
  double normal_scale = 1.0;
  // Textures bound to the terms; empty handles where none is. The base colour texture's alpha is
  // the opacity when the alpha mode is not opaque.
  Ref<Texture2D> base_color_texture, metallic_roughness_texture, normal_texture, emissive_texture;
  std::vector<std::string> left_out;  // what the evaluation dropped, for the log
};

// `v` as a number an exporter may write: beyond a float's range (where readers keep their values),
// the largest finite float of its sign, since infinity is no number to glTF and readers refuse
// the file; not a number at all, 0. Any other value is kept as it is.
double finite_float(double v);

// The export terms of `m`, every number finite as a float; an empty handle gives a default grey
// material named "Material".
ExportMaterial export_material_of(const Ref<MaterialInterface>& m);

// The material a mesh slot shows: its material's terms, or a default one named after the slot.
ExportMaterial export_material_of_slot(const StaticMaterial& slot);

}  // namespace unreal
