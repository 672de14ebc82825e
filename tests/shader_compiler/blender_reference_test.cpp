// Blender's own numbers: every reference setup whose nodes all have translators is compiled,
// evaluated on the CPU harness at the recorded points, and compared with what Blender baked. Setups
// with untranslated nodes (or inputs this test cannot feed yet) are skipped and listed, so the
// table grows by itself as translators arrive.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "shader_compiler/compile.hpp"
#include "shader_compiler/registry.hpp"
#include "blender_reference.hpp"
#include "tests/hlsl_harness/harness.hpp"

namespace {

namespace fs = std::filesystem;
using ref::reference_dir;
using ref::texels_8x8;
using Json = corvane::Json;
using V3 = std::array<float, 3>;


// Tolerance of one family of setups (matched by name prefix, first match wins): a value passes when
// |ours - Blender's| <= abs + rel * |Blender's|. `outliers` points may fail where the family has
// discontinuities (a point next to a cell border or a step lands on either side in single precision).
struct Tol {
  const char* prefix;
  double abs;
  double rel;
  int outliers;
};
constexpr Tol TOLERANCES[] = {
    {"math_arcsine", 5e-4, 0, 0},
    {"math_arccos", 5e-4, 0, 0},
    {"math_ceil", 1e-4, 1e-4, 2},      {"math_modulo", 1e-4, 1e-4, 2},  {"math_round", 1e-4, 1e-4, 2},
    {"math_trunc", 1e-4, 1e-4, 2},     {"math_wrap", 1e-4, 1e-4, 2},    {"math_compare", 1e-4, 1e-4, 2},
    {"math_less_than", 1e-4, 1e-4, 2}, {"math_sign", 1e-4, 1e-4, 2},    {"math_tangent", 1e-4, 1e-4, 2},
    {"vmath_ceil", 1e-4, 1e-4, 2},     {"vmath_floor", 1e-4, 1e-4, 2},  {"vmath_modulo", 1e-4, 1e-4, 2},
    {"vmath_wrap", 1e-4, 1e-4, 2},     {"checker", 1e-4, 1e-4, 2},      {"brick", 1e-4, 1e-4, 2},
    {"white_", 1e-4, 1e-4, 2},         {"voronoi_", 1e-4, 1e-4, 2},     {"maprange_float_stepped", 1e-4, 1e-4, 2},
    {"maprange_vector_stepped", 1e-4, 1e-4, 2},                         {"ramp_rgb_constant", 1e-4, 1e-4, 2},
    {"wave_bands_diag_saw", 1e-4, 1e-4, 2},
    {"ramp_hs", 2e-3, 0, 0},
    {"texcoord", 1e-5, 0, 0},          {"geometry", 1e-5, 0, 0},        {"tangent", 1e-5, 0, 0},
    {"normalmap_tangent_magic", 2e-5, 0, 0}, {"normal", 1e-5, 0, 0},            {"vtransform", 1e-5, 0, 0},      {"uvmap", 1e-5, 0, 0},
    {"fresnel", 1e-5, 0, 0},           {"layerweight", 1e-5, 0, 0},
    {"bump_linear", 1e-5, 0, 0},       {"bump_diag", 1e-5, 0, 0},       {"bump", 0.05, 0, 0},
    {"image", 1e-5, 0, 0},
    {"emission", 1e-5, 1e-5, 0},       {"mixshader", 1e-5, 1e-5, 0},    {"addshader", 1e-5, 1e-5, 0},
    {"blackbody", 1e-6, 1e-4, 0},      {"wavelength", 1e-6, 1e-4, 0},
    {"", 1e-4, 1e-4, 0},
};

// Differences we keep on purpose (the setups still compile and run; their values are not compared).
constexpr const char* KEPT[] = {
    // Cell hashes of 2-D to 4-D Voronoi differ from Blender 3.4's by design.
    "voronoi_2d_", "voronoi_edge_", "voronoi_f1_", "voronoi_f2_", "voronoi_smoothf1_",
    // B-Spline and Cardinal ramps are evaluated as Linear; ramp hues interpolate as plain numbers.
    "ramp_rgb_b_spline", "ramp_rgb_cardinal", "ramp_hsv_", "ramp_hsl_",
    // Camera and Window coordinates are zero with a warning; an object reference is always the
    // object's own space; a UV Map node always reads the first map.
    "texcoord_camera", "texcoord_window", "texcoord_object_ref_empty", "uvmap_uvalt",
    // Normals transform by the inverse transpose; Blender moves them like vectors.
    "vtransform_normal_object_to_world_xf", "vtransform_normal_world_to_object_xf",
    // Normal Map strength blends in tangent space; with uneven object scale the tangent is scaled twice
    // by the object-to-world rotation the geometry inputs share.
    "normalmap_tangent_const_strength", "normalmap_tangent_const_xf", "tangent_uvmap_xf",
    // The Normal node's direction is stored on its output socket, which the exported trees leave out;
    // geometry_nodes_test feeds it as the node's property and compares these setups there.
    "normal_dot_", "normal_normal_output",
};

const Tol& tolerance(const std::string& name) {
  for (const Tol& t : TOLERANCES)
    if (name.rfind(t.prefix, 0) == 0) return t;
  return TOLERANCES[std::size(TOLERANCES) - 1];
}

bool kept(const std::string& name) {
  for (const char* k : KEPT)
    if (name.rfind(k, 0) == 0) return true;
  return false;
}

float f32(const Json& v) { return static_cast<float>(v.get<double>()); }
V3 v3(const Json& v) { return {f32(v[0]), f32(v[1]), f32(v[2])}; }
V3 cross(V3 a, V3 b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }

// The column one input of a compiled program receives at the recorded points, in the editor's frame
// (y negated, centimetres); "" when fed, else why it cannot be fed.
std::string feed(const Json& spec, const Json& setup, const Json& config, hlsl_harness::Values& in) {
  const std::string kind = spec["kind"];
  const std::string name = spec["name"];
  const Json& pts = setup["points"];
  auto per_point = [&](auto fn) {
    std::vector<float> col;
    for (const Json& p : pts) {
      V3 v = fn(p);
      col.insert(col.end(), v.begin(), v.end());
    }
    in[name] = hlsl_harness::floats(std::move(col));
  };
  auto editor = [](V3 v, float scale) { return V3{v[0] * scale, -v[1] * scale, v[2] * scale}; };
  const Json& M = config["object_matrix_world"];
  const Json& bounds = setup["scene"]["bounds_object"];
  if (kind == "scalar" || kind == "vector") return "";  // their defaults
  if (kind == "texture") {
    const Json& img = setup["tree"]["images"][spec["image"].get<std::string>()];
    if (img.value("file", "") != "texels_8x8.png") return "image file " + img.value("file", "?");
    in[name] = texels_8x8();
    return "";
  }
  if (kind == "texcoord") {
    int index = spec["index"];
    if (index > 1 || (index == 1 && !pts[0].contains("uv_alt"))) return "UV channel " + std::to_string(index);
    std::vector<float> col;
    for (const Json& p : pts) {
      const Json& uv = p[index == 0 ? "uv" : "uv_alt"];
      col.push_back(f32(uv[0]));
      col.push_back(1.0f - f32(uv[1]));
    }
    in[name] = hlsl_harness::floats(std::move(col));
    return "";
  }
  if (kind == "world_position") {
    per_point([&](const Json& p) { return editor(v3(p.contains("world") ? p["world"] : p["object"]), 100); });
  } else if (kind == "local_position") {
    per_point([&](const Json& p) { return editor(v3(p["object"]), 100); });
  } else if (kind == "local_bounds_min") {
    per_point([&](const Json&) {
      return V3{100 * f32(bounds["min"][0]), -100 * f32(bounds["max"][1]), 100 * f32(bounds["min"][2])};
    });
  } else if (kind == "local_bounds_max") {
    per_point([&](const Json&) {
      return V3{100 * f32(bounds["max"][0]), -100 * f32(bounds["min"][1]), 100 * f32(bounds["max"][2])};
    });
  } else if (kind == "cycles_normal" || kind == "vertex_normal") {
    per_point([&](const Json& p) { return editor(v3(p["normal"]), 1); });
  } else if (kind == "camera_vector") {
    per_point([&](const Json& p) { return editor(v3(p.contains("incoming") ? p["incoming"] : p["normal"]), 1); });
  } else if (kind == "two_sided_sign") {
    in[name] = hlsl_harness::floats({1.0f});
  } else if (kind == "object_axis") {
    std::string axis = spec["axis"];
    int c = axis == "x" ? 0 : axis == "y" ? 1 : 2;
    V3 a{f32(M[0][c]), -f32(M[1][c]), f32(M[2][c])};
    if (c == 1) a = {-a[0], -a[1], -a[2]};  // the editor's y axis is Blender's -y
    in[name] = hlsl_harness::floats({a[0], a[1], a[2]});
  } else if (kind == "object_origin") {
    in[name] = hlsl_harness::floats({100 * f32(M[0][3]), -100 * f32(M[1][3]), 100 * f32(M[2][3])});
  } else if (kind == "tangent_world" || kind == "bitangent_world") {
    // Tangents of the first UV map are one vector on the flat plane; setups on the second map carry theirs.
    bool bit = kind == "bitangent_world";
    V3 t0 = v3(config["tangent_world_UVMap"]);
    per_point([&](const Json& p) {
      V3 t = p.contains("tangent_uvalt") ? v3(p["tangent_uvalt"]) : t0;
      if (!bit) return editor(t, 1);
      V3 b = cross(v3(p["normal"]), t);
      return V3{-b[0], b[1], -b[2]};
    });
  } else {
    return "input kind " + kind;
  }
  return "";
}

struct Report {
  std::vector<std::string> compared, kept, skipped;
};

TEST(BlenderReference, TranslatedSetupsAgreeWithBlender) {
  const fs::path dir = reference_dir();
  const Json scenes = Json::parse(std::ifstream(dir / "scenes.json"));
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".json" && e.path().filename() != "scenes.json") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  Report rep;
  for (const fs::path& file : files) {
    const std::string name = file.stem().string();
    SCOPED_TRACE(name);
    const Json setup = Json::parse(std::ifstream(file));
    const Json& tree = setup["tree"];
    std::set<std::string> untranslated;
    for (const Json& n : tree["nodes"])
      if (!corvane_shader::find_translator(n["type"].get<std::string>())) untranslated.insert(n["type"]);
    if (!untranslated.empty()) {
      std::string why;
      for (const auto& t : untranslated) why += (why.empty() ? "" : ", ") + t;
      rep.skipped.push_back(name + " (" + why + ")");
      continue;
    }
    Json prog;
    try {
      prog = corvane_shader::compile(tree, "emission", true);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "does not compile: " << e.what();
      continue;
    }
    const Json& config = scenes["configs"][setup["scene"]["config"].get<std::string>()];
    hlsl_harness::Values in;
    std::string unfed;
    for (const Json& spec : prog["inputs"])
      if (std::string why = feed(spec, setup, config, in); !why.empty()) unfed = why;
    if (!unfed.empty()) {
      rep.skipped.push_back(name + " (" + unfed + " not fed)");
      continue;
    }
    const Json& pts = setup["points"];
    std::vector<float> got;
    try {
      got = hlsl_harness::run(hlsl_harness::compiled_kernel(prog), in, pts.size()).floats("return");
    } catch (const std::exception& e) {
      ADD_FAILURE() << "does not run: " << e.what();
      continue;
    }
    if (kept(name)) {
      rep.kept.push_back(name);
      continue;
    }
    rep.compared.push_back(name);
    const Tol& tol = tolerance(name);
    int bad = 0;
    std::string first;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      V3 want = v3(pts[i]["value"]);
      for (int c = 0; c < 3; ++c) {
        double d = std::fabs(double(got[3 * i + c]) - want[c]);
        if (!(d <= tol.abs + tol.rel * std::fabs(want[c]))) {
          if (bad++ == 0)
            first = "point " + std::to_string(i) + " channel " + std::to_string(c) + ": ours " +
                    std::to_string(got[3 * i + c]) + ", Blender " + std::to_string(want[c]);
          break;
        }
      }
    }
    EXPECT_LE(bad, tol.outliers) << bad << " of " << pts.size() << " points differ; first at " << first;
  }
  std::cout << "[ reference ] compared " << rep.compared.size() << ", kept differences " << rep.kept.size()
            << ", skipped " << rep.skipped.size() << "\n";
  for (const auto& s : rep.kept) std::cout << "  kept     " << s << "\n";
  for (const auto& s : rep.skipped) std::cout << "  skipped  " << s << "\n";
  EXPECT_FALSE(rep.compared.empty());
}

}  // namespace
