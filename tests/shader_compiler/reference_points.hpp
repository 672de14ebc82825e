#pragma once
// Blender's own values for single-node setups (tests/data/blender-3.4): the setup's tree,
// compiled in emission mode, is evaluated on the CPU harness at the recorded points, with every
// material input built from the recorded geometry the way the editor would supply it.
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "blender_reference.hpp"
#include "fixtures.hpp"
#include "shader_compiler/compile.hpp"
#include "tests/hlsl_harness/harness.hpp"

namespace refpts {

using fx::Json;
using V3 = std::array<double, 3>;

inline std::string dir() { return (ref::reference_dir() / "").string(); }

inline Json load(const std::string& file) {
  std::ifstream f(dir() + file);
  return Json::parse(f);
}

inline V3 v3(const Json& a) { return {a[0].get<double>(), a[1].get<double>(), a[2].get<double>()}; }
inline V3 sub(V3 a, V3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline V3 scale(V3 a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline V3 cross(V3 a, V3 b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double len(V3 a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
inline V3 mat3(const Json& m, V3 v) {  // the 3 x 3 part of a row-major matrix applied to v
  V3 r{};
  for (int i = 0; i < 3; ++i) r[i] = m[i][0].get<double>() * v[0] + m[i][1].get<double>() * v[1] + m[i][2].get<double>() * v[2];
  return r;
}
// Blender frame (metres) to the editor's (y negated, scaled).
inline void push(std::vector<float>& col, V3 v, double s = 1.0) {
  col.push_back(float(v[0] * s));
  col.push_back(float(-v[1] * s));
  col.push_back(float(v[2] * s));
}

struct Setup {
  Json tree, scene, points, config;
  Json matrix;  // the object's world matrix
};

inline Setup setup(const std::string& name) {
  Setup s;
  Json file = load(name + ".json");
  s.tree = file["tree"];
  s.scene = file["scene"];
  s.points = file["points"];
  s.config = load("scenes.json")["configs"][s.scene["config"].get<std::string>()];
  s.matrix = s.scene.contains("object_matrix_world") ? s.scene["object_matrix_world"] : s.config["object_matrix_world"];
  return s;
}

// The value of every input kind a compiled program may ask for, at every point. The camera looks
// straight down the normal from 5 m away, its view size chosen so that a bump samples its height a
// tenth of a footprint away at Blender's bake step, (|dP/dx| + |dP/dy|) / 4.
inline hlsl_harness::Values inputs(const Setup& s) {
  using hlsl_harness::floats;
  const Json& M = s.matrix;
  const V3 du = mat3(M, {3.4 / 64, 0.0, 0.35 * 3.4 / 64});  // world step of one bake pixel along u
  const V3 dv = mat3(M, {0.0, 2.6 / 64, -0.25 * 2.6 / 64});
  std::vector<float> lpos, wpos, wpcr, cnorm, camvec, ttan, tbit, uv0, uv1, cpos, vz;
  for (const Json& p : s.points) {
    V3 obj = v3(p["object"]);
    V3 world = p.contains("world") ? v3(p["world"]) : obj;
    V3 n = v3(p["normal"]);
    V3 cam = {world[0] + 5 * n[0], world[1] + 5 * n[1], world[2] + 5 * n[2]};
    V3 t = p.contains("tangent_uvalt") ? v3(p["tangent_uvalt"]) : v3(s.config["tangent_world_UVMap"]);
    push(lpos, obj, 100);
    push(wpos, world, 100);
    push(wpcr, sub(world, cam), 100);
    push(cpos, cam, 100);
    push(cnorm, n);
    push(vz, scale(n, -1));
    push(camvec, p.contains("incoming") ? v3(p["incoming"]) : n);
    push(ttan, t);
    push(tbit, scale(cross(n, t), -1));
    const Json& uv = p["uv"];
    const Json& alt = p.contains("uv_alt") ? p["uv_alt"] : uv;
    for (auto [col, c] : {std::pair{&uv0, &uv}, {&uv1, &alt}}) {
      col->push_back((*c)[0].get<float>());
      col->push_back(1.0f - (*c)[1].get<float>());
    }
  }
  // The view's x and y axes: any pair perpendicular to the normal (only their span matters here).
  V3 n0 = v3(s.points[0]["normal"]);
  V3 vx = cross(n0, {0.0, 0.0, 1.0});
  double l = std::sqrt(vx[0] * vx[0] + vx[1] * vx[1] + vx[2] * vx[2]);
  vx = scale(vx, 1 / l);
  V3 vy = cross(scale(n0, -1), vx);
  std::vector<float> oax, oay, oaz, vax, vay, dx, dy;
  push(oax, {M[0][0].get<double>(), M[1][0].get<double>(), M[2][0].get<double>()});
  // The editor's object Y axis is Blender's negated (README: y = (-M01, M11, -M21)).
  push(oay, {-M[0][1].get<double>(), -M[1][1].get<double>(), -M[2][1].get<double>()});
  push(oaz, {M[0][2].get<double>(), M[1][2].get<double>(), M[2][2].get<double>()});
  push(vax, vx);
  push(vay, vy);
  push(dx, du, 100);
  push(dy, dv, 100);
  const auto& bmin = s.scene["bounds_object"]["min"];
  const auto& bmax = s.scene["bounds_object"]["max"];
  return {{"lpos", floats(lpos)},
          {"wpos", floats(wpos)},
          {"wpcr", floats(wpcr)},
          {"cnorm", floats(cnorm)},
          {"vnorm", floats(cnorm)},
          {"camvec", floats(camvec)},
          {"tsign", floats({1})},
          {"ttan", floats(ttan)},
          {"tbit", floats(tbit)},
          {"uv0", floats(uv0)},
          {"uv1", floats(uv1)},
          {"uv0_dx", floats({1.0f / 64, 0})},
          {"uv0_dy", floats({0, -1.0f / 64})},
          {"oax", floats(oax)},
          {"oay", floats(oay)},
          {"oaz", floats(oaz)},
          {"opos", floats({float(M[0][3].get<double>() * 100), float(-M[1][3].get<double>() * 100),
                           float(M[2][3].get<double>() * 100)})},
          {"bmin", floats({float(bmin[0].get<double>() * 100), float(-bmax[1].get<double>() * 100),
                           float(bmin[2].get<double>() * 100)})},
          {"bmax", floats({float(bmax[0].get<double>() * 100), float(-bmin[1].get<double>() * 100),
                           float(bmax[2].get<double>() * 100)})},
          {"cpos", floats(cpos)},
          {"vaxx", floats(vax)},
          {"vaxy", floats(vay)},
          {"vaxz", floats(vz)},
          {"thfov", floats({0.36f, 0.27f})},
          {"vsz", floats({float(0.72 / len(du)), float(0.54 / len(dv))})},
          {"wpcr_dx", floats(dx)},
          {"wpcr_dy", floats(dy)}};
}

// The largest difference between Blender's value and ours over the 64 points (relative where
// `relative` and the value exceeds 1), and the compiled graph's warnings.
struct Result {
  double worst = 0;
  Json warnings;
};

inline Result compare(const std::string& name, bool relative = false,
                      const std::function<void(Json&)>& patch = nullptr) {
  Setup s = setup(name);
  if (patch) patch(s.tree);
  Json res = corvane_shader::compile(s.tree, "emission");
  hlsl_harness::Kernel k = hlsl_harness::compiled_kernel(res);
  hlsl_harness::Values all = inputs(s), used;
  for (const auto& in : k.inputs)
    if (all.count(in.name)) used[in.name] = all[in.name];
  auto got = hlsl_harness::run(k, used, s.points.size()).floats("return");
  Result r{0, res["warnings"]};
  for (std::size_t i = 0; i < s.points.size(); ++i)
    for (int c = 0; c < 3; ++c) {
      double want = s.points[i]["value"][c].get<double>();
      double d = std::fabs(got[i * 3 + c] - want);
      if (relative && std::fabs(want) > 1) d /= std::fabs(want);
      r.worst = std::max(r.worst, d);
    }
  return r;
}

}  // namespace refpts
