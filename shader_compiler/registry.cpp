#include "shader_compiler/registry.hpp"

#include <mutex>

namespace corvane_shader {

namespace {
std::map<std::string, Translator, std::less<>>& table() {
  static std::map<std::string, Translator, std::less<>> t;
  return t;
}

// Families register explicitly (no static initialisers), so a static library never drops one and
// the order of registration is the load order of the families.
void register_all() {
  register_value_rgb();
  register_math();
  register_vector_math();
  register_mix();
  register_map_range();
  register_clamp();
  register_separate_combine();
  register_color_adjust();
  register_mapping();
  register_ramp();
  register_curves();
  register_textures();
  register_inputs();
  register_geometry();
  register_fresnel();
  register_bump();
  register_shaders();
  register_image_textures();
  register_physics_nodes();
}

void ensure_loaded() {
  static std::once_flag once;
  std::call_once(once, register_all);
}
}  // namespace

const std::map<std::string, Translator, std::less<>>& NODES() {
  ensure_loaded();
  return table();
}

Translator node(std::initializer_list<std::string_view> types, Translator fn) {
  for (auto t : types) table()[std::string(t)] = fn;
  return fn;
}

Translator find_translator(std::string_view type) {
  const auto& t = NODES();
  auto it = t.find(type);
  return it == t.end() ? nullptr : it->second;
}

}  // namespace corvane_shader
