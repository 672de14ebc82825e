#pragma once
// Private to the library: how the catalogue is registered and how the per-dimension families are
// generated from templates. Only the library's own sources and its tests include this.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shader_funcs/library.hpp"

namespace corvane_shader_funcs {

// Registers one snippet: LIB[name] = (deps, code without its leading and trailing line feeds).
// Dependencies are not checked here: an entry may name one that is registered later.
void lib(Lib& L, std::string name, std::vector<std::string> deps, std::string_view code);

// Strips line feeds (only line feeds) from both ends.
std::string strip_lf(std::string_view s);

// Named-placeholder formatting: "%(name)s" and "%(name)d" take values[name], "%%" is a percent
// sign. A placeholder without a value, a "%d" value that is not a decimal integer, or any other
// use of "%" is a programming error and throws std::logic_error.
using Fields = std::map<std::string, std::string, std::less<>>;
std::string fill(std::string_view tpl, const Fields& values);

// Every occurrence of `from` in s replaced by `to`.
std::string replace_all(std::string s, std::string_view from, std::string_view to);

// Generation tables (read only while the catalogue is built).
extern const std::vector<std::pair<std::string, std::string>> MIX;  // mode -> function body
extern const std::map<int, std::string> SCALE;                       // signed-noise output scale
extern const std::map<int, std::string> PERLIN_CALL;
// fractal type -> (function stem, argument list), in the node's order
extern const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> NOISE_TYPES;
struct Offset {
  std::string fn;          // random offset function of the dimension
  std::string distortion;  // statement that moves p by the distortion noise
  int seed;                // first colour seed
};
extern const std::map<int, Offset> OFFSETS;
extern const std::map<int, std::string> IT;     // integer cell type
extern const std::map<int, std::string> HASHF;  // cell hash -> point offset
extern const std::map<int, std::string> HASHC;  // cell hash -> colour
extern const std::map<int, std::string> POS;    // widening of a position to float4 ("%s")
extern const std::map<int, std::string> MAXC;   // largest component of d

// The loop nest of a neighbourhood search over d axes, each from lo to hi: one header line per
// axis (outermost the last name, innermost i), then the body with "@OFF@" replaced by the cell
// offset vector, a line feed and the closing braces. Returns the code and the loop names.
std::pair<std::string, std::vector<std::string>> _loops(int d, int lo, int hi, std::string_view body);
// POS of dimension d with its "%s" replaced by x.
std::string _pos(int d, std::string_view x);
// "i == 0 && j == 0 ..." over the first d loop names.
std::string _skip(int d);

// Formats a number with one decimal ("3.0").
std::string one_decimal(int v);

// The families, one function per run of the registration order.
void register_math(Lib& L);             // the 35 scalar and vector helpers
void register_color_spaces(Lib& L);     // rgb_to_hsv .. hsl_to_rgb
void register_mix(Lib& L);              // the 19 mix modes
void register_hashes(Lib& L);           // rot .. hash_int4_to_float3
void register_perlin(Lib& L);           // fade .. perlin_4d
void register_fractal_noise(Lib& L);    // per dimension: snoise and the five fractal noises
void register_random_offsets(Lib& L);   // random_float_offset .. random_float4_offset
void register_noise_textures(Lib& L);   // the 20 noise-texture entry points, dimension-major
void register_patterns(Lib& L);         // tex_gradient .. tex_wave
void register_rotation(Lib& L);         // euler_to_mat, mapping, rotate_around_axis, vector_rotate
void register_voronoi_distance1(Lib& L);
void register_voronoi_distances(Lib& L);  // per dimension 2..4: distance and bound
void register_voronoi_1d(Lib& L);         // the 1-D searches
void register_voronoi_searches(Lib& L);   // per dimension 2..4: the five searches
void register_fractal_voronoi(Lib& L);    // per dimension 1..4: the two fractal drivers
void register_projections(Lib& L);      // map_to_sphere, map_to_tube
void register_hashes_late(Lib& L);      // hash_float3_to_float2, hash_float4_to_float2
void register_gabor(Lib& L);            // the gabor snippet (tex_gabor and its helpers)
void register_radial_tiling(Lib& L);    // the radial_tiling snippet
void register_environment(Lib& L);      // equirect_uv, mirrorball_uv, box_weights
void register_physics(Lib& L);          // fresnel_dielectric_cos, blackbody_rec709, wavelength_xyz
void register_texel_fetch(Lib& L);      // texel_fetch_a, srgb_to_linear3, texel_fetch

}  // namespace corvane_shader_funcs
