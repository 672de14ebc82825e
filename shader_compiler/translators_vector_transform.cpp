// Vector Transform: points, directions and normals between world, object and camera space, built
// from the object's axes (scale included) and the view's axes that the material supplies.
#include <string>

#include "shader_compiler/gen.hpp"
#include "shader_compiler/translators.hpp"
#include "shader_compiler/translators_surface.hpp"

namespace corvane_shader {

namespace {
// Builds space-change expressions from the object axes (a, b, c) and the view axes; type decides
// whether the position offset applies (POINT only) and whether the result is renormalised
// (NORMAL).
struct Transform {
  Gen& g;
  std::string type;  // "POINT", "VECTOR" or "NORMAL"
  std::string a, b, c;

  // Forms x.x*u + x.y*v + x.z*w: the components of x taken as weights on the three given axes.
  std::string sum(const std::string& x, const std::string& u, const std::string& v, const std::string& w) const {
    return "(" + x + ".x * " + u + " + " + x + ".y * " + v + " + " + x + ".z * " + w + ")";
  }
  std::string obj_to_world(const std::string& x) const {
    if (type == "NORMAL") {
      g.use("n_obj_to_world");
      return "L.n_obj_to_world(" + x + ", " + a + ", " + b + ", " + c + ")";
    }
    std::string s = sum(x, a, b, c);
    // Only points gain the object position; directions are rotated and scaled but not moved.
    return type == "POINT" ? "(" + s + " + " + g.geo("objpos") + ")" : s;
  }
  std::string world_to_obj(const std::string& x) const {
    if (type == "NORMAL") {
      g.use("safe_normalize");
      // A normal enters object space by dotting with each axis and renormalising the result.
      return "L.safe_normalize(float3(dot(" + x + ", " + a + "), dot(" + x + ", " + b + "), dot(" + x + ", " + c + ")))";
    }
    g.use("dir_world_to_obj");
    std::string d = type == "POINT" ? "(" + x + " - " + g.geo("objpos") + ")" : x;
    return "L.dir_world_to_obj(" + d + ", " + a + ", " + b + ", " + c + ")";
  }
  std::string world_to_cam(const std::string& x) const {
    std::string p = type == "POINT" ? "(" + x + " - " + g.geo("campos") + ")" : x;
    std::string u = g.geo("vx"), v = g.geo("vy"), w = g.geo("vz");
    // Camera coordinates are the dot products with the view axes, taken after the camera position
    // is subtracted for points.
    std::string q = "float3(dot(" + p + ", " + u + "), dot(" + p + ", " + v + "), dot(" + p + ", " + w + "))";
    return type == "NORMAL" ? "normalize(" + q + ")" : q;
  }
  std::string cam_to_world(const std::string& x) const {
    std::string u = g.geo("vx"), v = g.geo("vy"), w = g.geo("vz");
    std::string s = sum(x, u, v, w);
    if (type == "POINT") return "(" + s + " + " + g.geo("campos") + ")";
    return type == "NORMAL" ? "normalize(" + s + ")" : s;
  }
};
}  // namespace

void _vector_transform(Gen& g, const Json& n) {
  std::string type = prop_text(n, "vector_type", "VECTOR");
  std::string from = prop_text(n, "convert_from", "WORLD");
  std::string to = prop_text(n, "convert_to", "OBJECT");
  std::string x = g.var("float3", g.inp(n, "Vector", "VECTOR"));
  std::string a = g.geo("ox"), b = g.geo("oy"), c = g.geo("oz");
  Transform t{g, type, a, b, c};
  std::string r = x;
  // Object and camera conversions pass through world, with the world value stored in a variable
  // first; a same-space or unrecognised pair leaves the input unchanged.
  if (from == "WORLD" && to == "OBJECT") r = t.world_to_obj(x);
  else if (from == "WORLD" && to == "CAMERA") r = t.world_to_cam(x);
  else if (from == "OBJECT" && to == "WORLD") r = g.var("float3", t.obj_to_world(x));
  else if (from == "OBJECT" && to == "CAMERA") r = t.world_to_cam(g.var("float3", t.obj_to_world(x)));
  else if (from == "CAMERA" && to == "WORLD") r = g.var("float3", t.cam_to_world(x));
  else if (from == "CAMERA" && to == "OBJECT") r = t.world_to_obj(g.var("float3", t.cam_to_world(x)));
  g.set(n, "Vector", r, "VECTOR");
}

}  // namespace corvane_shader
