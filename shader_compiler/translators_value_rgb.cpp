// Constant nodes: one number and one colour, each a tunable material parameter (or a literal when
// the tree is compiled without parameters). Neither emits a statement.
#include "shader_compiler/gen.hpp"
#include "shader_compiler/registry.hpp"
#include "shader_compiler/translators.hpp"

namespace corvane_shader {

void _value(Gen& g, const Json& n) {
  const Json& props = at(n, "props");
  const Json* v = find(props, "value");
  static const Json zero(0.0);
  std::string e = g.param(key_text(at(n, "id")), "value", "VALUE", v ? *v : zero);
  g.set(n, "Value", e, "VALUE", false);
}

void _rgb(Gen& g, const Json& n) {
  const Json& props = at(n, "props");
  const Json* c = find(props, "color");
  std::string e = g.param(key_text(at(n, "id")), "color", "RGBA", c ? *c : Json::array({0.5, 0.5, 0.5, 1.0}));
  g.set(n, "Color", e, "RGBA", false);
}

void register_value_rgb() {
  node({"ShaderNodeValue"}, _value);
  node({"ShaderNodeRGB"}, _rgb);
}

}  // namespace corvane_shader
