// The Vector Math node: a kind ("v" vector result, "f" float result) and a template per operation
// over the operands a, b, c (vectors) and s (a scale).
#include <string>
#include <utility>
#include <vector>

#include "shader_compiler/gen.hpp"
#include "shader_compiler/op_template.hpp"
#include "shader_compiler/registry.hpp"
#include "shader_compiler/translators.hpp"

namespace corvane_shader {

// Each entry gives an operation name, its kind and a template whose letters a, b, c and s stand
// for the operands; "L." marks a library function.
const std::vector<VmathOp>& VMATH() {
  static const std::vector<VmathOp> t = {
      {"ADD", "v", "a + b"},
      {"SUBTRACT", "v", "a - b"},
      {"MULTIPLY", "v", "a * b"},
      {"DIVIDE", "v", "L.safe_divide3(a, b)"},
      {"CROSS_PRODUCT", "v", "cross(a, b)"},
      {"PROJECT", "v", "L.project3(a, b)"},
      {"REFLECT", "v", "L.reflect3(a, L.safe_normalize(b))"},
      {"REFRACT", "v", "L.refract3(a, L.safe_normalize(b), s)"},
      {"FACEFORWARD", "v", "L.faceforward3(a, b, c)"},
      {"MULTIPLY_ADD", "v", "a * b + c"},
      {"DOT_PRODUCT", "f", "dot(a, b)"},
      {"DISTANCE", "f", "distance(a, b)"},
      {"LENGTH", "f", "length(a)"},
      {"SCALE", "v", "a * s"},
      {"NORMALIZE", "v", "L.safe_normalize(a)"},
      {"SNAP", "v", "floor(L.safe_divide3(a, b)) * b"},
      {"ROUND", "v", "floor(a + 0.5)"},
      {"FLOOR", "v", "floor(a)"},
      {"CEIL", "v", "ceil(a)"},
      {"MODULO", "v", "L.safe_fmod3(a, b)"},
      {"WRAP", "v", "L.wrap3(a, b, c)"},
      {"FRACTION", "v", "a - floor(a)"},
      {"ABSOLUTE", "v", "abs(a)"},
      {"POWER", "v", "L.safe_pow3(a, b)"},
      {"SIGN", "v", "L.compatible_sign3(a)"},
      {"MINIMUM", "v", "min(a, b)"},
      {"MAXIMUM", "v", "max(a, b)"},
      {"SINE", "v", "sin(a)"},
      {"COSINE", "v", "cos(a)"},
      {"TANGENT", "v", "tan(a)"},
  };
  return t;
}

// The library functions each operation's template calls, requested through g.use; operations built
// only from HLSL intrinsics have no entry.
const std::map<std::string, std::vector<std::string>, std::less<>>& VMATH_DEPS() {
  static const std::map<std::string, std::vector<std::string>, std::less<>> t = {
      {"DIVIDE", {"safe_divide3"}},
      {"PROJECT", {"project3"}},
      {"REFLECT", {"reflect3", "safe_normalize"}},
      {"REFRACT", {"refract3", "safe_normalize"}},
      {"FACEFORWARD", {"faceforward3"}},
      {"NORMALIZE", {"safe_normalize"}},
      {"SNAP", {"safe_divide3"}},
      {"MODULO", {"safe_fmod3"}},
      {"WRAP", {"wrap3"}},
      {"POWER", {"safe_pow3"}},
      {"SIGN", {"compatible_sign3"}},
  };
  return t;
}

void _vmath(Gen& g, const Json& n) {
  static const std::string ZERO3 = "float3(0.0, 0.0, 0.0)";
  std::string op = prop_text(n, "operation", "ADD");
  std::string a = g.var("float3", g.inp(n, "Vector", "VECTOR"));
  // The second and third vectors default to zero and the scale to 1.0; all four operands are
  // stored as variables whatever the operation uses.
  std::string b = g.var("float3", g.inp(n, "Vector_001", "VECTOR", ZERO3));
  std::string c = g.var("float3", g.inp(n, "Vector_002", "VECTOR", ZERO3));
  std::string s = g.var("float", g.inp(n, "Scale", "VALUE", std::string("1.0")));
  std::string kind = "v", tmpl = ZERO3;
  // An operation missing from the table keeps kind "v" and the zero-vector template, so it yields
  // a zero Vector instead of an error.
  for (const auto& e : VMATH())
    if (e.op == op) kind = e.kind, tmpl = e.tmpl;
  auto deps = VMATH_DEPS().find(op);
  if (deps != VMATH_DEPS().end())
    for (const auto& d : deps->second) g.use(d);
  // Each operand letter in the template is replaced by its variable, e.g. "a * s" becomes the a
  // variable times the s variable.
  std::string r = fill_template(tmpl, {{'a', a}, {'b', b}, {'c', c}, {'s', s}});
  // Only the output matching the kind carries the result; the other is set to a constant zero.
  if (kind == "v") {
    g.set(n, "Vector", r, "VECTOR");
    g.set(n, "Value", "0.0", "VALUE", false);
  } else {
    g.set(n, "Value", r, "VALUE");
    g.set(n, "Vector", ZERO3, "VECTOR", false);
  }
}

void register_vector_math() { node({"ShaderNodeVectorMath"}, _vmath); }

}  // namespace corvane_shader
