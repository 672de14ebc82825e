// The Math node: one float template per operation over the operands a, b and c.
#include <string>
#include <utility>
#include <vector>

#include "shader_compiler/gen.hpp"
#include "shader_compiler/op_template.hpp"
#include "shader_compiler/registry.hpp"
#include "shader_compiler/translators.hpp"

namespace corvane_shader {

// _math searches this list in order, and each operation name appears once. SMOOTH_MAX reuses
// smoothminf as -smoothmin(-a, -b, c). ROUND uses floor(a + 0.5), so -2.5 becomes -2.
const std::vector<std::pair<std::string, std::string>>& MATH() {
  static const std::vector<std::pair<std::string, std::string>> t = {
      {"ADD", "a + b"},
      {"SUBTRACT", "a - b"},
      {"MULTIPLY", "a * b"},
      {"DIVIDE", "L.safe_divide(a, b)"},
      {"POWER", "L.safe_powf(a, b)"},
      {"LOGARITHM", "L.safe_logf(a, b)"},
      {"SQRT", "L.safe_sqrtf(a)"},
      {"INVERSE_SQRT", "L.inversesqrtf(a)"},
      {"ABSOLUTE", "abs(a)"},
      {"RADIANS", "a * (3.14159265358979323846 / 180.0)"},
      {"DEGREES", "a * (180.0 / 3.14159265358979323846)"},
      {"MINIMUM", "min(a, b)"},
      {"MAXIMUM", "max(a, b)"},
      {"LESS_THAN", "((a < b) ? 1.0 : 0.0)"},
      {"GREATER_THAN", "((a > b) ? 1.0 : 0.0)"},
      {"ROUND", "floor(a + 0.5)"},
      {"FLOOR", "floor(a)"},
      {"CEIL", "ceil(a)"},
      {"FRACT", "(a - floor(a))"},
      {"MODULO", "L.safe_modulo(a, b)"},
      {"FLOORED_MODULO", "L.safe_floored_modulo(a, b)"},
      {"TRUNC", "((a >= 0.0) ? floor(a) : ceil(a))"},
      {"SNAP", "(floor(L.safe_divide(a, b)) * b)"},
      {"WRAP", "L.wrapf(a, b, c)"},
      {"PINGPONG", "L.pingpongf(a, b)"},
      {"SINE", "sin(a)"},
      {"COSINE", "cos(a)"},
      {"TANGENT", "tan(a)"},
      {"SINH", "sinh(a)"},
      {"COSH", "cosh(a)"},
      {"TANH", "tanh(a)"},
      {"ARCSINE", "asin(clamp(a, -1.0, 1.0))"},
      {"ARCCOSINE", "acos(clamp(a, -1.0, 1.0))"},
      {"ARCTANGENT", "atan(a)"},
      {"ARCTAN2", "L.compatible_atan2(a, b)"},
      {"SIGN", "L.compatible_signf(a)"},
      {"EXPONENT", "exp(a)"},
      {"COMPARE", "(((a == b) || (abs(a - b) <= max(c, 1.192092896e-07))) ? 1.0 : 0.0)"},
      {"MULTIPLY_ADD", "(a * b + c)"},
      {"SMOOTH_MIN", "L.smoothminf(a, b, c)"},
      {"SMOOTH_MAX", "(-L.smoothminf(-a, -b, c))"},
  };
  return t;
}

// Lists the library functions each template calls through L.; an operation missing from this map
// calls none.
const std::map<std::string, std::vector<std::string>, std::less<>>& MATH_DEPS() {
  static const std::map<std::string, std::vector<std::string>, std::less<>> t = {
      {"DIVIDE", {"safe_divide"}},
      {"POWER", {"safe_powf"}},
      {"LOGARITHM", {"safe_logf"}},
      {"SQRT", {"safe_sqrtf"}},
      {"INVERSE_SQRT", {"inversesqrtf"}},
      {"MODULO", {"safe_modulo"}},
      {"FLOORED_MODULO", {"safe_floored_modulo"}},
      {"SNAP", {"safe_divide"}},
      {"WRAP", {"wrapf"}},
      {"PINGPONG", {"pingpongf"}},
      {"ARCTAN2", {"compatible_atan2"}},
      {"SIGN", {"compatible_signf"}},
      {"SMOOTH_MIN", {"smoothminf"}},
      {"SMOOTH_MAX", {"smoothminf"}},
  };
  return t;
}

// Reads props[key] as text, or returns the default when the key is absent.
std::string prop_text(const Json& n, std::string_view key, std::string_view dflt) {
  const Json* v = find(at(n, "props"), key);
  return v ? key_text(*v) : std::string(dflt);
}

// Returns false both when the key is absent and when its value is not truthy.
bool prop_true(const Json& n, std::string_view key) {
  const Json* v = find(at(n, "props"), key);
  return v && truthy(*v);
}

void _math(Gen& g, const Json& n) {
  std::string op = prop_text(n, "operation", "ADD");
  // Each operand is bound to a variable, so a template that names it twice, as FRACT and COMPARE
  // do, repeats a name instead of the upstream expression.
  std::string a = g.var("float", g.inp(n, "Value", "VALUE"));
  std::string b = g.var("float", g.inp(n, "Value_001", "VALUE", std::string("0.0")));
  std::string c = g.var("float", g.inp(n, "Value_002", "VALUE", std::string("0.0")));
  // Dependencies are registered before the template is filled, so every L. call that the chosen
  // template makes has been declared through use.
  auto deps = MATH_DEPS().find(op);
  if (deps != MATH_DEPS().end())
    for (const auto& d : deps->second) g.use(d);
  // An operation name not found in MATH leaves the constant 0.0 as the result.
  std::string tmpl = "0.0";
  for (const auto& [name, t] : MATH())
    if (name == op) tmpl = t;
  // The placeholders a, b and c receive the operand variable names.
  std::string r = fill_template(tmpl, {{'a', a}, {'b', b}, {'c', c}});
  // use_clamp saturates to 0..1: ADD of 0.7 and 0.6 gives 1.3, which becomes 1.0.
  if (prop_true(n, "use_clamp")) r = "saturate(" + r + ")";
  g.set(n, "Value", r, "VALUE");
}

void register_math() { node({"ShaderNodeMath"}, _math); }

}  // namespace corvane_shader
