/*
 * Checks the shader-function library returned by sf::LIB(). It verifies the exact key order and
 * count, that every dependency is known, registered earlier and free of cycles, and that each code
 * text defines its own functions and calls something from each dependency. It also checks the
 * mix-mode texts built from sf::MIX and the shape of the generated Voronoi search loops. The
 * helpers scan raw text line by line rather than parsing it, so they rely on the library's layout:
 * definitions start at column 0 and bodies are indented.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <string_view>
#include <set>

#include "shader_funcs/library.hpp"
#include "shader_funcs/registry.hpp"

namespace sf = corvane_shader_funcs;
using V = std::vector<std::string>;

namespace {

// Names of the functions a text defines: every unindented line "type name(".
V defined_functions(const std::string& text) {
  // Characters allowed in an identifier.
  auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  V out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a trailing newline is still scanned.
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    std::size_t a = 0;
    while (a < line.size() && ident(line[a])) ++a;  // return type
    // The line must open with an identifier followed by one space and must not start with a digit.
    // Indented lines such as "  return f(x);" have a == 0 and are skipped.
    if (a > 0 && a < line.size() && line[a] == ' ' && !std::isdigit(static_cast<unsigned char>(line[0]))) {
      std::size_t b = a + 1;
      while (b < line.size() && ident(line[b])) ++b;  // name
      // For "float3 mix_add(float t, ..." this yields "mix_add". A space directly before the
      // parenthesis gives an empty name and is skipped.
      if (b > a + 1 && b < line.size() && line[b] == '(') out.emplace_back(line.substr(a + 1, b - a - 1));
    }
    start = end + 1;
  }
  return out;
}

// Reports whether fn is called anywhere in text other than on its own definition line. A match
// must begin a word, so fn preceded by a letter, digit or underscore is not counted.
bool calls(const std::string& text, const std::string& fn) {
  std::size_t pos = 0;
  while ((pos = text.find(fn + "(", pos)) != std::string::npos) {
    bool word_start = pos == 0 || !(std::isalnum(static_cast<unsigned char>(text[pos - 1])) || text[pos - 1] == '_');
    // A call, not the definition: the definition's name follows the return type on an unindented line.
    std::size_t line_start = text.rfind('\n', pos);
    line_start = line_start == std::string::npos ? 0 : line_start + 1;
    // Lines starting with '[' are bodies, not definitions: generated loops begin "[loop] for" at
    // column 0, and calls on those lines must still count.
    bool definition = text[line_start] != ' ' && text[line_start] != '[';
    if (word_start && !definition) return true;
    // Skipping past the match keeps the search moving and ends the loop.
    pos += fn.size();
  }
  return false;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The registration order, run by run.
V expected_order() {
  // The base helpers come first, followed by the four colour-space conversions that the HUE,
  // SATURATION, VALUE and COLOR mix modes depend on.
  V k = {"safe_divide", "safe_divide3", "compatible_powf", "safe_powf", "safe_pow3", "safe_logf", "safe_sqrtf",
         "inversesqrtf", "safe_modulo", "safe_floored_modulo", "wrapf", "pingpongf", "compatible_atan2",
         "compatible_signf", "smoothminf", "smoothstepc", "smoothstepf", "smootherstep", "safe_normalize",
         "n_obj_to_world", "dir_world_to_obj", "rot_to_obj", "facing_normal", "dither_coverage",
         "make_orthonormals_a", "bump_dp", "safe_fmod3", "safe_floored_fmod3", "wrap3", "compatible_sign3",
         "project3", "refract3", "faceforward3", "reflect3", "floorfrac",
         "rgb_to_hsv", "hsv_to_rgb", "rgb_to_hsl", "hsl_to_rgb"};
  // The 19 mix modes become lower-case keys such as mix_soft_light.
  for (const char* m : {"MIX", "ADD", "MULTIPLY", "SCREEN", "OVERLAY", "SUBTRACT", "DIVIDE", "DIFFERENCE", "EXCLUSION",
                        "DARKEN", "LIGHTEN", "DODGE", "BURN", "HUE", "SATURATION", "VALUE", "COLOR", "SOFT_LIGHT",
                        "LINEAR_LIGHT"})
    k.push_back("mix_" + lower(m));
  for (const char* h : {"rot", "jmix", "jfinal", "hash_uint", "hash_uint2", "hash_uint3", "hash_uint4",
                        "uint_to_float_incl", "hash_float_to_float", "hash_float2_to_float", "hash_float3_to_float",
                        "hash_float4_to_float", "hash_float_to_float3", "hash_float2_to_float3",
                        "hash_float3_to_float3", "hash_float4_to_float3", "hash_pcg2d_i", "hash_pcg3d_i",
                        "hash_pcg4d_i", "hash_int2_to_float2", "hash_int3_to_float3", "hash_int4_to_float4",
                        "hash_int2_to_float3", "hash_int4_to_float3"})
    k.push_back(h);
  for (const char* p : {"fade", "negate_if", "grad1", "grad2", "grad3", "grad4", "bi_mix", "tri_mix", "perlin_1d",
                        "perlin_2d", "perlin_3d", "perlin_4d"})
    k.push_back(p);
  const V fractals = {"noise_fbm", "noise_multi_fractal", "noise_hetero_terrain", "noise_hybrid_multi_fractal",
                      "noise_ridged_multi_fractal"};
  // For each dimension, snoise comes before its five fractal variants.
  for (int d = 1; d <= 4; ++d) {
    k.push_back("snoise" + std::to_string(d));
    for (const auto& f : fractals) k.push_back(f + std::to_string(d));
  }
  for (const char* o : {"random_float_offset", "random_float2_offset", "random_float3_offset", "random_float4_offset"})
    k.push_back(o);
  // These keys keep the upper-case type suffix, for example noise_texture2_FBM.
  for (int d = 1; d <= 4; ++d)
    for (const char* t : {"FBM", "MULTIFRACTAL", "HETERO_TERRAIN", "HYBRID_MULTIFRACTAL", "RIDGED_MULTIFRACTAL"})
      k.push_back("noise_texture" + std::to_string(d) + "_" + t);
  for (const char* p : {"tex_gradient", "tex_checker", "brick_noise", "tex_brick", "tex_magic", "tex_wave",
                        "euler_to_mat", "mapping", "rotate_around_axis", "vector_rotate", "voronoi_distance1"})
    k.push_back(p);
  for (int d = 2; d <= 4; ++d) {
    k.push_back("voronoi_distance" + std::to_string(d));
    k.push_back("voronoi_distance_bound" + std::to_string(d));
  }
  // Only F1, smooth F1 and F2 have an underscore before the digit, giving voronoi_f1_2 but
  // voronoi_distance_to_edge2.
  for (int d = 1; d <= 4; ++d)
    for (const char* v : {"voronoi_f1_", "voronoi_smooth_f1_", "voronoi_f2_", "voronoi_distance_to_edge",
                          "voronoi_n_sphere_radius"})
      k.push_back(v + std::to_string(d));
  for (int d = 1; d <= 4; ++d) {
    k.push_back("fractal_voronoi_x_fx" + std::to_string(d));
    k.push_back("fractal_voronoi_distance_to_edge" + std::to_string(d));
  }
  for (const char* p : {"map_to_sphere", "map_to_tube", "hash_float3_to_float2", "hash_float4_to_float2", "gabor", "radial_tiling",
                        "equirect_uv", "mirrorball_uv", "box_weights", "fresnel_dielectric_cos",
                        "blackbody_rec709", "wavelength_xyz", "texel_fetch_a", "srgb_to_linear3", "texel_fetch"})
    k.push_back(p);
  // The list has 202 entries, so the order check and the size check below agree.
  return k;
}

}  // namespace

TEST(Catalogue, RegistrationOrder) {
  EXPECT_EQ(sf::LIB().keys(), expected_order());
  EXPECT_EQ(sf::LIB().size(), 202u);
}

// Builds each key's position, using emplace's result to catch a key registered twice.
TEST(Catalogue, DependencyGraphIsSound) {
  const sf::Lib& L = sf::LIB();
  std::map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < L.keys().size(); ++i) {
    EXPECT_TRUE(index.emplace(L.keys()[i], i).second) << "registered twice: " << L.keys()[i];
  }
  // The one entry that names a dependency registered after it.
  const std::set<std::pair<std::string, std::string>> forward = {{"texel_fetch_a", "texel_fetch"}};
  for (const auto& key : L.keys()) {
    for (const auto& d : L.at(key).deps) {
      // An unknown dependency stops the test, since index[d] would otherwise insert a default 0.
      ASSERT_TRUE(L.contains(d)) << key << " depends on unknown " << d;
      if (!forward.count({key, d})) {
        // Apart from the listed forward pair, each dependency must have a lower position than its
        // user.
        EXPECT_LT(index[d], index[key]) << key << " uses " << d << " before it exists";
      }
    }
  }
  // No cycles: colour-marking depth-first search from every key.
  std::map<std::string, int> state;  // 0 new, 1 on the stack, 2 done
  // state[d] default-inserts 0 for unseen keys. Meeting a key still marked 1 means a back edge,
  // which is a cycle. A failing ASSERT returns from this lambda only.
  std::function<void(const std::string&)> visit = [&](const std::string& k) {
    state[k] = 1;
    for (const auto& d : L.at(k).deps) {
      ASSERT_NE(state[d], 1) << "cycle through " << k << " -> " << d;
      if (state[d] == 0) visit(d);
    }
    state[k] = 2;
  };
  for (const auto& k : L.keys())
    if (state[k] == 0) visit(k);
}

// The owner map catches a function name defined by two keys. Each text must not start or end with
// a newline and must define a function named after its key, except gabor and radial_tiling.
TEST(Catalogue, TextsDefineTheirFunctionsAndCallTheirDependencies) {
  const sf::Lib& L = sf::LIB();
  std::map<std::string, std::string> owner;  // function name -> key
  std::map<std::string, V> defs;
  for (const auto& key : L.keys()) {
    const std::string& code = L.at(key).code;
    ASSERT_FALSE(code.empty()) << key;
    EXPECT_NE(code.front(), '\n') << key;
    EXPECT_NE(code.back(), '\n') << key;
    defs[key] = defined_functions(code);
    EXPECT_FALSE(defs[key].empty()) << key;
    for (const auto& fn : defs[key]) {
      auto [it, fresh] = owner.emplace(fn, key);
      EXPECT_TRUE(fresh) << fn << " defined by " << it->second << " and " << key;
    }
    if (key != "gabor" && key != "radial_tiling") {
      EXPECT_NE(std::find(defs[key].begin(), defs[key].end(), key), defs[key].end()) << key << " does not define " << key;
    }
  }
  for (const auto& key : L.keys()) {
    for (const auto& d : L.at(key).deps) {
      bool called = false;
      // A dependency is satisfied if the key's code calls any one of the functions that dependency
      // defines.
      for (const auto& fn : defs[d]) called = called || calls(L.at(key).code, fn);
      EXPECT_TRUE(called) << key << " lists " << d << " but calls none of its functions";
    }
  }
}

// Each key's text must equal the fixed wrapper around the mode's body. Only the four HSV-based
// modes depend on rgb_to_hsv and hsv_to_rgb, in that order.
TEST(Catalogue, MixModes) {
  const sf::Lib& L = sf::LIB();
  ASSERT_EQ(sf::MIX.size(), 19u);
  for (const auto& [mode, body] : sf::MIX) {
    const std::string key = "mix_" + lower(mode);
    const auto& s = L.at(key);
    EXPECT_EQ(s.code, "float3 " + key + "(float t, float3 c1, float3 c2) {\n  " + body + "\n}");
    bool hsv = mode == "HUE" || mode == "SATURATION" || mode == "VALUE" || mode == "COLOR";
    EXPECT_EQ(s.deps, (hsv ? V{"rgb_to_hsv", "hsv_to_rgb"} : V{})) << key;
  }
  for (const char* m : {"mix_dodge", "mix_burn"})
    EXPECT_NE(L.at(m).code.find("[unroll] for (int k = 0; k < 3; k++)"), std::string::npos) << m;
}

TEST(Catalogue, GeneratedSearchLoops) {
  const sf::Lib& L = sf::LIB();
  // The outer loop runs over j and the inner over i, with the inner loop starting at column 0 and
  // a blank line before the body.
  const std::string& f1 = L.at("voronoi_f1_2").code;
  EXPECT_NE(f1.find("\n  [loop] for (int j = -1; j <= 1; j++) {\n"
                    "[loop] for (int i = -1; i <= 1; i++) {\n"
                    "\n"
                    "    int2 cellOffset = int2(i, j);\n"),
            std::string::npos)
      << f1;
  // Four body lines, then the closing braces of both loops on one line.
  std::size_t body = f1.find("    int2 cellOffset");
  std::size_t close = f1.find("\n}}\n", body);
  ASSERT_NE(close, std::string::npos);
  // Three newlines between the body's start and the "}}" line mean exactly four body lines.
  EXPECT_EQ(std::count(f1.begin() + body, f1.begin() + close, '\n'), 3);
  // Smooth F1 searches two cells each way, every other search one.
  for (int d = 2; d <= 4; ++d) {
    const std::string ds = std::to_string(d);
    for (const std::string key : {"voronoi_f1_", "voronoi_smooth_f1_", "voronoi_f2_", "voronoi_distance_to_edge",
                                  "voronoi_n_sphere_radius"}) {
      const std::string& code = L.at(key + ds).code;
      const bool smooth = key == "voronoi_smooth_f1_";
      const std::string range = smooth ? "= -2; i <= 2;" : "= -1; i <= 1;";
      const std::string other = smooth ? "= -1; i <= 1;" : "= -2; i <= 2;";
      // The expected range must appear and the other must not, so smooth F1 cannot also search one
      // cell and the rest cannot search two.
      EXPECT_NE(code.find("[loop] for (int i " + range), std::string::npos) << key << ds;
      EXPECT_EQ(code.find("[loop] for (int i " + other), std::string::npos) << key << ds;
    }
  }
  // The 4D n-sphere search skips only the centre cell, where all four offsets are zero.
  EXPECT_NE(L.at("voronoi_n_sphere_radius4").code.find("if (i == 0 && j == 0 && k == 0 && u == 0) { continue; }"),
            std::string::npos);
}
