#pragma once
// Translators by family, public so tests and tools can name them.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "common/json.hpp"

namespace corvane_shader {

class Gen;

void _value(Gen& g, const corvane::Json& n);
void _rgb(Gen& g, const corvane::Json& n);

// Shared by the procedural textures that come in 1D to 4D variants.
// Property value ("1D".."4D") -> dimension; any other value is a KeyError.
int _DIMS(const corvane::Json& value);
// The texture's lookup coordinate of dimension d, multiplied by `scale` (an HLSL expression); the
// caller declares the variable of type TYPES[d] that holds it.
std::string _coord(Gen& g, const corvane::Json& n, int d, const std::string& scale);

// An enumerated node property as its integer code: `key` of `props` (or `dflt` when absent) looked
// up in `table`; a value outside the table is a KeyError naming it.
using CodeTable = std::initializer_list<std::pair<std::string_view, int>>;
int prop_code(const corvane::Json& props, std::string_view key, std::string_view dflt, CodeTable table);
// A node property (or its default when absent).
corvane::Json prop(const corvane::Json& props, std::string_view key, const corvane::Json& dflt);

void _tex_gradient(Gen& g, const corvane::Json& n);
void _tex_checker(Gen& g, const corvane::Json& n);
void _tex_magic(Gen& g, const corvane::Json& n);
void _tex_noise(Gen& g, const corvane::Json& n);
void _tex_white(Gen& g, const corvane::Json& n);
void _tex_voronoi(Gen& g, const corvane::Json& n);
void _tex_brick(Gen& g, const corvane::Json& n);
void _tex_wave(Gen& g, const corvane::Json& n);
void _tex_gabor(Gen& g, const corvane::Json& n);
void _radial_tiling(Gen& g, const corvane::Json& n);

}  // namespace corvane_shader
