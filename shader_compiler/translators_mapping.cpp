// Mapping and Vector Rotate: one library call each, the node's mode passed as a small integer.
// Every socket the node has is read, whatever the mode; the library ignores what the mode skips.
#include <map>
#include <string>

#include "shader_compiler/gen.hpp"
#include "shader_compiler/registry.hpp"
#include "shader_compiler/translators.hpp"

namespace corvane_shader {

namespace {
// Looks the mode up and returns its number as decimal text, so "EULER_XYZ" gives "4"; an unknown
// mode throws KeyError quoting it instead of passing some digit on.
std::string mode_digit(const std::map<std::string, int, std::less<>>& table, const std::string& mode) {
  auto it = table.find(mode);
  if (it == table.end()) throw KeyError("'" + mode + "'");
  return std::to_string(it->second);
}
}  // namespace

void _mapping(Gen& g, const Json& n) {
  static const std::map<std::string, int, std::less<>> TYPES = {{"POINT", 0}, {"TEXTURE", 1}, {"VECTOR", 2}, {"NORMAL", 3}};
  g.use("mapping");
  // An absent vector_type counts as POINT, mode 0.
  std::string t = mode_digit(TYPES, prop_text(n, "vector_type", "POINT"));
  // Only Location gets a fallback here; the other three sockets are read without one.
  std::string loc = g.inp(n, "Location", "VECTOR", std::string("float3(0.0, 0.0, 0.0)"));
  std::string v = g.inp(n, "Vector", "VECTOR");
  std::string rot = g.inp(n, "Rotation", "VECTOR");
  std::string s = g.inp(n, "Scale", "VECTOR");
  // The call takes the vector before the location, which is not the order in which the sockets are
  // read.
  g.set(n, "Vector", "L.mapping(" + t + ", " + v + ", " + loc + ", " + rot + ", " + s + ")", "VECTOR");
}

void _vrot(Gen& g, const Json& n) {
  static const std::map<std::string, int, std::less<>> TYPES = {
      {"AXIS_ANGLE", 0}, {"X_AXIS", 1}, {"Y_AXIS", 2}, {"Z_AXIS", 3}, {"EULER_XYZ", 4}};
  g.use("vector_rotate");
  std::string t = mode_digit(TYPES, prop_text(n, "rotation_type", "AXIS_ANGLE"));
  // The invert property reaches the library as the digit 1 or 0.
  std::string i = prop_true(n, "invert") ? "1" : "0";
  std::string v = g.inp(n, "Vector", "VECTOR");
  // Each optional input has a neutral fallback: the origin as centre, the Z axis, no angle and no
  // rotation.
  std::string c = g.inp(n, "Center", "VECTOR", std::string("float3(0.0, 0.0, 0.0)"));
  std::string ax = g.inp(n, "Axis", "VECTOR", std::string("float3(0.0, 0.0, 1.0)"));
  std::string a = g.inp(n, "Angle", "VALUE", std::string("0.0"));
  std::string r = g.inp(n, "Rotation", "VECTOR", std::string("float3(0.0, 0.0, 0.0)"));
  g.set(n, "Vector",
        "L.vector_rotate(" + t + ", " + i + ", " + v + ", " + c + ", " + ax + ", " + a + ", " + r + ")", "VECTOR");
}

void register_mapping() {
  node({"ShaderNodeMapping"}, _mapping);
  node({"ShaderNodeVectorRotate"}, _vrot);
}

}  // namespace corvane_shader
