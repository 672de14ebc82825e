#pragma once
// The translator registry: Blender node type identifier -> translator.
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace corvane_shader {

class Gen;

// A translator reads its node through the generator and records its outputs with `Gen::set`.
using Translator = void (*)(Gen& g, const corvane::Json& n);

// The registry, filled once (on first use) by every translator family.
const std::map<std::string, Translator, std::less<>>& NODES();

// Stores `fn` under every given type (a later registration replaces an earlier one) and returns it.
Translator node(std::initializer_list<std::string_view> types, Translator fn);

// The translator of a node type, or nullptr.
Translator find_translator(std::string_view type);

// One registration function per translator family; `NODES()` calls each once, in load order.
void register_value_rgb();
void register_math();
void register_vector_math();
void register_mix();
void register_map_range();
void register_clamp();
void register_separate_combine();
void register_color_adjust();
void register_mapping();
void register_ramp();
void register_curves();
void register_textures();
void register_inputs();
void register_geometry();
void register_fresnel();
void register_bump();
void register_shaders();
void register_image_textures();
void register_physics_nodes();

}  // namespace corvane_shader
