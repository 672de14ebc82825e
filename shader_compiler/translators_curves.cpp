// Curve nodes: each sampled curve becomes a constant array in the body, evaluated by index
// arithmetic (linear between samples, end segments continued when the curve extrapolates).
#include <string>
#include <vector>

#include "shader_compiler/gen.hpp"
#include "shader_compiler/registry.hpp"
#include "shader_compiler/translators.hpp"

namespace corvane_shader {

// Emits one constant float array per table, each under a fresh "ct" name, and returns the names in
// table order. Table lengths are not compared here: callers run checked_size first. A non-list
// input throws TypeError.
std::vector<std::string> _curve_table(Gen& g, const Json& tables) {
  std::vector<std::string> names;
  if (!tables.is_array()) throw TypeError("curve tables must be a list");
  for (const Json& tab : tables) {
    if (!tab.is_array()) throw TypeError("a curve table must be a list of numbers");
    std::string name = g.tmp("ct");
    std::string line = "const float " + name + "[" + std::to_string(tab.size()) + "] = {";
    for (std::size_t i = 0; i < tab.size(); ++i) line += (i ? ", " : "") + _f(tab[i]);
    g.emit(line + "};");
    names.push_back(name);
  }
  return names;
}

// Builds an HLSL expression. Inside 0..1, f is scaled to s = f * (size - 1), i is its integer
// part, and the result is lerp(t[i], t[i + 1], s - i) with both indices clamped. For size 5 and f
// 0.3: s = 1.2, i = 1, giving lerp(t[1], t[2], 0.2). At f = 1: s = 4, both indices are 4, and t[4]
// is returned. Outside 0..1 with extrapolation on, the slope of the end segment is continued. The
// flag is written into the HLSL as "&& true" or "&& false".
std::string _lookup(const std::string& t, const std::string& f, long long size, bool extrapolate) {
  std::string F = "(" + f + ")";
  std::string n1 = std::to_string(size - 1), n2 = std::to_string(size - 2);
  std::string s = "saturate" + F + " * " + n1;
  std::string i = "clamp(int(" + s + "), 0, " + n1 + ")";
  return "((" + F + " < 0.0 || " + F + " > 1.0) " + (extrapolate ? "&& true" : "&& false") + " ? ((" + F + " < 0.0) ? " +
         t + "[0] + (" + t + "[0] - " + t + "[1]) * (-" + F + ") * " + n1 + " : " + t + "[" + n1 + "] + (" + t + "[" +
         n1 + "] - " + t + "[" + n2 + "]) * (" + F + " - 1.0) * " + n1 + ") : lerp(" + t + "[" + i + "], " + t +
         "[clamp(int(" + s + ") + 1, 0, " + n1 + ")], " + s + " - float(" + i + ")))";
}

namespace {

// Every table that a lookup reads must hold the same number of samples, at least two: anything
// else would index outside an array on the GPU.
long long checked_size(const Json& n, const Json& tables, std::size_t used) {
  // The size comes from the first table. When that table is not a list the size is 0, so the loop
  // throws on its first pass.
  const Json& first = item(tables, 0);
  long long size = first.is_array() ? static_cast<long long>(first.size()) : 0;
  for (std::size_t i = 0; i < used; ++i) {
    const Json& tab = item(tables, i);
    if (!tab.is_array() || static_cast<long long>(tab.size()) != size || size < 2)
      throw Unsupported(key_text(at(n, "id")) +
                        ": every curve table needs the same number of samples, at least two");
  }
  return size;
}

// A curve with no "extend" key counts as extrapolated.
bool extrapolates(const Json& curve) {
  const Json* e = find(curve, "extend");
  return !e || key_text(*e) == "EXTRAPOLATED";
}

}  // namespace

// Checks the first three tables and looks up x, y and z each in its own table, after mapping
// min..max onto 0..1. Fac then blends the input with the curved result.
void _curves(Gen& g, const Json& n) {
  const Json& curve = at(n, "curve");
  const Json& tables = at(curve, "tables");
  long long size = checked_size(n, tables, 3);
  std::vector<std::string> names = _curve_table(g, tables);
  double mx = to_number(at(curve, "max"));
  double mn = to_number(at(curve, "min"));
  bool ex = extrapolates(curve);
  bool rgb = key_text(at(n, "type")) == "ShaderNodeRGBCurve";
  std::string kind = rgb ? "RGBA" : "VECTOR";
  std::string fac = g.var("float", g.inp(n, "Fac", "VALUE"));
  std::string v = g.var("float3", g.inp(n, rgb ? "Color" : "Vector", kind));
  // For example, with min -1 and max 1, an input of 0 gives rel 0.5.
  std::string rel = g.var("float3", "(" + v + " - (float3)" + _f(mn) + ") / " + _f(mx - mn));
  std::vector<std::string> comps;
  const char* letters[] = {"x", "y", "z"};
  for (int i = 0; i < 3; ++i) comps.push_back(g.var("float", _lookup(names[i], rel + "." + letters[i], size, ex)));
  std::string res = "float3(" + comps[0] + ", " + comps[1] + ", " + comps[2] + ")";
  g.set(n, rgb ? "Color" : "Vector", "(1.0 - " + fac + ") * " + v + " + " + fac + " * " + res, kind);
}

void _float_curve(Gen& g, const Json& n) {
  const Json& curve = at(n, "curve");
  const Json& tables = at(curve, "tables");
  long long size = checked_size(n, tables, 1);
  // Only the first table is emitted, wrapped in a one-element list so that _curve_table accepts
  // it.
  std::vector<std::string> names = _curve_table(g, Json::array({item(tables, 0)}));
  std::string fac = g.var("float", g.inp(n, "Factor", "VALUE"));
  std::string v = g.var("float", g.inp(n, "Value", "VALUE"));
  double mn = to_number(at(curve, "min"));
  double mx = to_number(at(curve, "max"));
  std::string rel = g.var("float", "(" + v + " - " + _f(mn) + ") / " + _f(mx - mn));
  std::string r = g.var("float", _lookup(names[0], rel, size, extrapolates(curve)));
  g.set(n, "Value", "(1.0 - " + fac + ") * " + v + " + " + fac + " * " + r, "VALUE");
}

void register_curves() {
  node({"ShaderNodeRGBCurve", "ShaderNodeVectorCurve"}, _curves);
  node({"ShaderNodeFloatCurve"}, _float_curve);
}

}  // namespace corvane_shader
