#pragma once
// Translators by family, public so tests and tools can name them.
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace corvane_shader {

class Gen;

void _value(Gen& g, const corvane::Json& n);
void _rgb(Gen& g, const corvane::Json& n);
void _math(Gen& g, const corvane::Json& n);
void _vmath(Gen& g, const corvane::Json& n);
void _mix(Gen& g, const corvane::Json& n);
void _mixrgb(Gen& g, const corvane::Json& n);
void _map_range(Gen& g, const corvane::Json& n);
void _clamp(Gen& g, const corvane::Json& n);
void _sepxyz(Gen& g, const corvane::Json& n);
void _combxyz(Gen& g, const corvane::Json& n);
void _sepcol(Gen& g, const corvane::Json& n);
void _combcol(Gen& g, const corvane::Json& n);
void _huesat(Gen& g, const corvane::Json& n);
void _bright(Gen& g, const corvane::Json& n);
void _gamma(Gen& g, const corvane::Json& n);
void _invert(Gen& g, const corvane::Json& n);
void _bw(Gen& g, const corvane::Json& n);
void _mapping(Gen& g, const corvane::Json& n);
void _vrot(Gen& g, const corvane::Json& n);
void _ramp(Gen& g, const corvane::Json& n);

// The Color Ramp's factor variable, per-stop position and colour expressions, and its ramp map.
struct RampHlsl {
  std::string fac;
  std::vector<std::string> pos;
  std::vector<std::string> col;
  const corvane::Json* ramp;
};
RampHlsl _ramp_hlsl(Gen& g, const corvane::Json& n);

void _curves(Gen& g, const corvane::Json& n);
void _float_curve(Gen& g, const corvane::Json& n);
// Declares one constant array per sampled table and returns their names.
std::vector<std::string> _curve_table(Gen& g, const corvane::Json& tables);
// The expression evaluating the array `table` at the normalised position `f` (`size` samples).
std::string _lookup(const std::string& table, const std::string& f, long long size, bool extrapolate);

// Operation tables of the Math and Vector Math nodes, in their order.
const std::vector<std::pair<std::string, std::string>>& MATH();
const std::map<std::string, std::vector<std::string>, std::less<>>& MATH_DEPS();
struct VmathOp {
  std::string op;
  std::string kind;  // "v": vector result, "f": float result
  std::string tmpl;
};
const std::vector<VmathOp>& VMATH();
const std::map<std::string, std::vector<std::string>, std::less<>>& VMATH_DEPS();

// A node property as text (or the default when absent), and a property's truth.
std::string prop_text(const corvane::Json& n, std::string_view key, std::string_view dflt);
bool prop_true(const corvane::Json& n, std::string_view key);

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
void _blackbody(Gen& g, const corvane::Json& n);
void _wavelength(Gen& g, const corvane::Json& n);

}  // namespace corvane_shader
