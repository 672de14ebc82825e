#pragma once
// The material of the mesh benchmarks, as Blender's "full" files carry one: a 512 x 512 texture
// (a pattern that does not compress to nothing) on the base colour.
#include <cstdint>

#include "headless/editor.hpp"
#include "headless/materials.hpp"
#include "headless/textures.hpp"

inline unreal::Ref<unreal::Material> textured_material(unreal::Editor& ed) {
  using namespace unreal;
  auto tex = ed.create_asset<Texture2D>("/Game/Bench/T_Ground");
  tex->width = tex->height = 512;
  tex->rgba.resize(512 * 512 * 4);
  for (std::size_t i = 0; i < tex->rgba.size(); ++i) tex->rgba[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 11));
  auto mat = ed.create_asset<Material>("/Game/Bench/M_Ground");
  auto sample = MaterialEditingLibrary::create_material_expression(
      mat, material_expression_class("MaterialExpressionTextureSample"), 0, 0);
  sample->set_editor_property("texture", Ref<Object>(tex));
  MaterialEditingLibrary::connect_material_property(sample, "", MaterialProperty::MP_BASE_COLOR);
  return mat;
}
