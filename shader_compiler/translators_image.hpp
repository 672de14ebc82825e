#pragma once
// The image helpers shared by the Image and Environment Texture translators: the texture input of an
// image, its alpha class, and the HLSL that reads it at one coordinate.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>  // ImageSpec holds a record by value

#include "common/json.hpp"
#include "shader_compiler/types.hpp"

namespace corvane_shader {

class Gen;

// The texture input (and material parameter) name of an image: "T_", up to 32 characters of the
// name with every code point outside [A-Za-z0-9_] as "_", "_", the first 6 hex digits of the SHA-1
// of the name's UTF-8 bytes.
std::string tex_input(std::string_view image_name);

// What registering an image gives the lookup: the input name, a copy of the stored texture record
// (the first registering node's settings; a copy, since registering more inputs moves the stored
// ones) and the tree's record of the image.
struct ImageSpec {
  std::string name;
  corvane::Json spec;
  const corvane::Json* info;
};
// Registers `img` (a key of the tree's images) as a texture input once; warns when this node's
// extension or interpolation differ from the stored ones.
ImageSpec _image_spec(Gen& g, const corvane::Json& n, const std::string& img);

// How texels are fetched: `assoc` 0 as stored, 1 premultiplied in 8-bit steps, 2 premultiplied
// in float; `unassociate` whether the filtered colour may be divided by its alpha again.
struct ImageAlpha {
  int assoc = 0;
  bool unassociate = false;
};
ImageAlpha _image_alpha(const corvane::Json& info);

// Emits one lookup of texture `t` at the float2 variable `tuv` (Blender's convention, v up) and
// returns the float4 variable holding the colour in .rgb and alpha in .a.
std::string _image_lookup(Gen& g, const std::string& t, const corvane::Json& spec, const corvane::Json& info,
                          const std::string& tuv, bool unassociate = false);

void _tex_image(Gen& g, const corvane::Json& n);
void _tex_environment(Gen& g, const corvane::Json& n);

}  // namespace corvane_shader
