// The library's numbers, computed by the library's own HLSL on the CPU (glslang -> SPIR-V ->
// Vulkan on the software device). Texture functions (texel_fetch*) are not run here: the harness
// feeds buffers, not textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "shader_funcs/library.hpp"
#include "tests/hlsl_harness/harness.hpp"

namespace sf = corvane_shader_funcs;
namespace hh = hlsl_harness;
using V = std::vector<std::string>;

namespace {

// The resolved library as the compiler lays it out: struct declarations, then the texts as
// members of KVX, called through an instance L.
std::string globals(const V& keys) {
  std::string s;
  for (const auto& [name, decl] : sf::STRUCTS()) s += decl + "\n";
  s += "struct KVX {\n";
  for (const auto& t : sf::resolve(keys)) s += t + "\n";
  return s + "};\n";
}

struct Case {
  std::string expr;         // HLSL expression over L (and the locals of `prelude`)
  std::vector<float> want;  // 1 to 4 components
  float tol = 1e-6f;
};

// Evaluates every case in one shader, each into its own output, and compares. With `inputs`, the
// cases read them as values of the kernel's run-time inputs, and every point must give `want`.
void check(const V& keys, const std::vector<Case>& cases, const std::string& prelude = "",
           const std::vector<hh::Var>& inputs = {}, const hh::Values& values = {}) {
  hh::Kernel k;
  k.globals = globals(keys);
  k.body = "KVX L;\n" + prelude;
  k.inputs = inputs;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto n = int(cases[i].want.size());
    k.outputs.push_back({"r" + std::to_string(i), hh::Type(hh::Type::Float, n)});
    k.body += "r" + std::to_string(i) + " = " + cases[i].expr + ";\n";
  }
  hh::Outputs out = hh::run(k, values);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::vector<float> got = out.floats("r" + std::to_string(i));
    const std::size_t n = cases[i].want.size();
    ASSERT_EQ(got.size(), n * out.count);
    for (std::size_t c = 0; c < got.size(); ++c)
      EXPECT_NEAR(got[c], cases[i].want[c % n], cases[i].tol) << cases[i].expr << " point " << c / n << " [" << c % n << "]";
  }
}

constexpr float kPi = std::numbers::pi_v<float>;

// Voronoi parameters: randomness 0 puts every point on the lattice.
const char* const kParams = R"(KVXVoronoiParams vp;
vp.scale = 1.0; vp.detail = 0.0; vp.roughness = 0.5; vp.lacunarity = 2.0; vp.smoothness = 0.0;
vp.exponent = 1.0; vp.randomness = 0.0; vp.max_distance = 1.0; vp.normalize = 0.0; vp.feature = 0; vp.metric = 0;
KVXVoronoiParams mink = vp; mink.metric = 3;
KVXVoronoiParams manh = vp; manh.metric = 1;
KVXVoronoiParams none = vp; none.metric = 7;
)";

}  // namespace

TEST(Run, HashWords) {
  hh::Kernel k;
  k.globals = globals({"hash_uint4", "hash_uint3", "hash_uint2", "hash_uint", "hash_pcg3d_i"});
  k.body = "KVX L;\n"
           "h1 = L.hash_uint(w.x); h2 = L.hash_uint2(w.x, w.y); h3 = L.hash_uint3(w.x, w.y, w.z);\n"
           "h4 = L.hash_uint4(w.x, w.y, w.z, w.w); pcg = L.hash_pcg3d_i(int3(w.xyz));";
  k.inputs = {{"w", "uint4"}};
  k.outputs = {{"h1", "uint"}, {"h2", "uint"}, {"h3", "uint"}, {"h4", "uint"}, {"pcg", "int3"}};
  hh::Outputs out = hh::run(k, {{"w", hh::uints({0, 0, 0, 0, 1, 0, 0, 0})}});
  EXPECT_EQ(out.uints("h1"), (std::vector<uint32_t>{0x9519dc65u, 0x4ad7c6a0u}));
  EXPECT_EQ(out.uints("h2")[0], 0xdc3d74f9u);
  EXPECT_EQ(out.uints("h3")[0], 0x9c6eedfbu);
  EXPECT_EQ(out.uints("h4")[0], 0x1c900bccu);
  const std::vector<int32_t> pcg = out.ints("pcg");
  EXPECT_EQ(std::vector<int32_t>(pcg.begin(), pcg.begin() + 3), (std::vector<int32_t>{83875782, 723880555, 201869356}));
}

TEST(Run, FloatHashesAndCellHashes) {
  const float h0 = float(0x9519dc65u / 4294967296.0);
  check({"hash_float_to_float", "hash_int3_to_float3"},
        {{"L.hash_float_to_float(0.0)", {h0}, 0},
         {"float(L.hash_float_to_float(-0.0) != L.hash_float_to_float(0.0))", {1}, 0},
         {"L.hash_int3_to_float3(int3(0, 0, 0))", {0.0390577f, 0.3370832f, 0.0940027f}, 1e-6f}});

  // Over a block of cells: the 2-D colour hash is the 3-D one at z = 0, and every integer hash
  // and its float form stay in range.
  hh::Kernel k;
  k.globals = globals({"hash_int2_to_float3", "hash_int3_to_float3", "hash_int2_to_float2", "hash_int4_to_float4",
                       "hash_pcg2d_i", "hash_pcg4d_i"});
  k.body = "KVX L;\n"
           "int4 c = int4(p.x, p.y, p.x * 7 - p.y, -p.y * 13);\n"
           "same = all(L.hash_int2_to_float3(c.xy) == L.hash_int3_to_float3(int3(c.xy, 0))) ? 1 : 0;\n"
           "int4 h = int4(L.hash_pcg2d_i(c.xy), L.hash_pcg4d_i(c).xy);\n"
           "int4 h2 = L.hash_pcg4d_i(c);\n"
           "float4 f = float4(L.hash_int2_to_float2(c.xy), L.hash_int4_to_float4(c).zw);\n"
           "lo = min(min(h.x, h.y), min(min(h.z, h.w), min(h2.z, h2.w)));\n"
           "fmin = min(min(f.x, f.y), min(f.z, f.w)); fmax = max(max(f.x, f.y), max(f.z, f.w));";
  k.inputs = {{"p", "int2"}};
  k.outputs = {{"same", "int"}, {"lo", "int"}, {"fmin", "float"}, {"fmax", "float"}};
  std::vector<int32_t> cells;
  for (int y = -20; y < 20; ++y)
    for (int x = -20; x < 20; ++x) cells.insert(cells.end(), {x * 1001, y * 37});
  hh::Outputs out = hh::run(k, {{"p", hh::ints(cells)}});
  for (std::size_t i = 0; i < out.count; ++i) {
    ASSERT_EQ(out.ints("same")[i], 1) << i;
    ASSERT_GE(out.ints("lo")[i], 0) << i;
    ASSERT_GE(out.floats("fmin")[i], 0.0f) << i;
    ASSERT_LT(out.floats("fmax")[i], 1.0f) << i;
  }
}

TEST(Run, MathHelpers) {
  check({"safe_divide3", "compatible_powf", "safe_powf", "safe_logf", "safe_modulo", "safe_floored_modulo", "wrapf",
         "pingpongf", "compatible_atan2", "compatible_signf", "smoothminf", "smoothstepc", "smoothstepf", "smootherstep",
         "safe_normalize", "make_orthonormals_a", "refract3", "floorfrac", "wrap3", "project3", "inversesqrtf"},
        {{"L.safe_divide(1.0, 0.0)", {0}},
         {"L.safe_divide3(float3(1.0, 2.0, 3.0), float3(2.0, 0.0, 4.0))", {0.5f, 0, 0.75f}},
         {"L.compatible_powf(0.0, 0.0)", {1}},
         {"L.compatible_powf(-2.0, 3.0)", {-8}, 1e-5f},
         {"L.compatible_powf(-2.0, 2.0)", {4}, 1e-5f},
         {"L.compatible_powf(-2.0, 0.5)", {-std::sqrt(2.0f)}, 1e-5f},
         {"L.safe_powf(-2.0, 0.5)", {0}},
         {"L.safe_powf(-2.0, 3.0)", {-8}, 1e-5f},
         {"L.safe_logf(8.0, 2.0)", {3}, 1e-5f},
         {"L.safe_logf(8.0, 1.0)", {0}},
         {"L.safe_logf(-1.0, 2.0)", {0}},
         {"L.safe_modulo(-1.0, 3.0)", {-1}},
         {"L.safe_floored_modulo(-1.0, 3.0)", {2}},
         {"L.safe_modulo(1.0, 0.0) + L.safe_floored_modulo(1.0, 0.0)", {0}},
         {"L.wrapf(5.0, 1.0, 1.0)", {1}},
         {"L.wrapf(1.5, 1.0, 0.0)", {0.5f}},
         {"L.wrap3(float3(1.5, -0.25, 7.0), float3(1.0, 1.0, 2.0), float3(0.0, 0.0, 2.0))", {0.5f, 0.75f, 2}},
         {"L.pingpongf(3.0, 2.0)", {1}},
         {"L.pingpongf(3.0, 0.0)", {0}},
         {"L.compatible_atan2(0.0, 0.0)", {0}},
         {"L.compatible_atan2(1.0, 0.0)", {kPi / 2}, 1e-6f},
         {"L.compatible_signf(-0.0)", {0}},
         {"L.compatible_signf(-3.0)", {-1}},
         {"L.smoothminf(1.0, 1.0, 1.0)", {1.0f - 1.0f / 6.0f}},
         {"L.smoothminf(1.0, 0.25, 0.0)", {0.25f}},
         {"L.smoothstepc(0.0, 1.0, 1.0)", {1}},
         {"L.smoothstepc(0.0, 1.0, 0.5)", {0.5f}},
         {"L.smoothstepf(0.5)", {0.5f}},
         {"L.smootherstep(1.0, 1.0, 0.3) + L.smootherstep(1.0, 1.0, 5.0)", {0}},
         {"L.safe_normalize(float3(0.0, 0.0, 0.0))", {0, 0, 0}},
         {"L.safe_normalize(float3(0.0, 3.0, 4.0))", {0, 0.6f, 0.8f}},
         {"L.make_orthonormals_a(float3(1.0, 1.0, 1.0))", {0, std::sqrt(0.5f), -std::sqrt(0.5f)}},
         {"L.refract3(normalize(float3(1.0, 0.0, -0.05)), float3(0.0, 0.0, 1.0), 1.5)", {0, 0, 0}},
         {"L.project3(float3(1.0, 2.0, 3.0), float3(0.0, 0.0, 0.0))", {0, 0, 0}},
         {"L.inversesqrtf(-4.0) + L.inversesqrtf(0.0)", {0}},
         {"float2(L.floorfrac(-1.25, fi), float(fi))", {0.75f, -2}}},
        "int fi;\n");
}

// The dither that turns a partial alpha into screen-door coverage: the formula's numbers at a few
// pixels and frames, the alpha clamped first, and over a block of pixels about as many pixels kept
// (above the 0.5 clip) as the alpha asks for.
TEST(Run, DitherCoverage) {
  auto frac = [](float x) { return x - std::floor(x); };
  auto dither = [&](float a, float px, float py, float frame) {
    const float o = 5.588238f * std::fmod(frame, 64.0f);
    const float qx = std::floor(px) + o, qy = std::floor(py) + o;
    const float n = frac(52.9829189f * frac(qx * 0.06711056f + qy * 0.00583715f));
    return std::clamp(a, 0.0f, 1.0f) + n - 0.5f;
  };
  std::vector<Case> cases;
  for (auto [a, px, py, frame] : std::initializer_list<std::array<float, 4>>{
           {0.5f, 0.5f, 0.5f, 0}, {0.3f, 17.2f, 4.9f, 0}, {0.7f, 3, 250, 5}, {1.5f, 40, 41, 63}, {-2, 8, 9, 64}, {0.25f, 1023, 767, 70}})
    cases.push_back({"L.dither_coverage(" + std::to_string(a) + ", float2(" + std::to_string(px) + ", " + std::to_string(py) +
                         "), " + std::to_string(frame) + ")",
                     {dither(a, px, py, frame)}, 2e-4f});
  check({"dither_coverage"}, cases);

  // Coverage over 32 x 32 pixels at three alphas, counted in the shader.
  std::vector<Case> kept;
  std::string count;
  for (float a : {0.25f, 0.5f, 0.8f}) {
    const std::string k = "k" + std::to_string(kept.size());
    count += "float " + k + " = 0.0;\nfor (int y = 0; y < 32; ++y) for (int x = 0; x < 32; ++x) " + k +
             " += L.dither_coverage(" + std::to_string(a) + ", float2(x, y), 3.0) > 0.5 ? 1.0 : 0.0;\n";
    kept.push_back({k + " / 1024.0", {a}, 0.03f});
  }
  check({"dither_coverage"}, kept, count);
}

TEST(Run, ColourSpaces) {
  check({"rgb_to_hsv", "hsv_to_rgb", "rgb_to_hsl", "hsl_to_rgb"},
        {{"L.rgb_to_hsv(float3(0.0, 0.0, 0.0))", {0, 0, 0}},
         {"L.rgb_to_hsv(float3(0.5, 0.5, 0.5))", {0, 0, 0.5f}},
         {"L.rgb_to_hsv(float3(0.0, 0.0, 1.0))", {2.0f / 3.0f, 1, 1}},
         {"L.rgb_to_hsv(float3(1.0, 0.0, 0.5))", {11.0f / 12.0f, 1, 1}},
         {"L.hsv_to_rgb(float3(1.0, 0.8, 0.6)) - L.hsv_to_rgb(float3(0.0, 0.8, 0.6))", {0, 0, 0}},
         {"L.hsv_to_rgb(float3(0.37, 0.0, 0.6))", {0.6f, 0.6f, 0.6f}},
         {"L.hsv_to_rgb(float3(2.0 / 3.0, 1.0, 1.0))", {0, 0, 1}, 1e-5f},
         {"L.rgb_to_hsl(float3(1.0, 1.0, 1.0))", {0, 0, 1}},
         {"L.rgb_to_hsl(float3(1.5, 1.0, 1.5))", {5.0f / 6.0f, -1, 1}, 1e-5f},
         {"L.hsl_to_rgb(float3(0.0, 1.0, 0.5))", {1, 0, 0}}});
}

TEST(Run, MixModes) {
  const std::string c1 = "float3(0.2, 0.5, 0.8)", c2 = "float3(0.6, 0.0, 0.3)", grey = "float3(0.4, 0.4, 0.4)";
  std::vector<Case> cases = {
      {"L.mix_divide(0.5, float3(0.5, 0.5, 0.5), float3(2.0, 0.0, 0.5))", {0.375f, 0.5f, 0.75f}},
      {"L.mix_dodge(1.0, float3(0.0, 0.5, 1.0), float3(1.0, 1.0, 1.0))", {0, 1, 1}},
      {"L.mix_hue(0.7, " + c1 + ", " + grey + ")", {0.2f, 0.5f, 0.8f}},
      {"L.mix_color(0.7, " + c1 + ", " + grey + ")", {0.2f, 0.5f, 0.8f}},
      {"L.mix_saturation(0.7, " + grey + ", " + c1 + ")", {0.4f, 0.4f, 0.4f}},
      {"L.mix_exclusion(1.0, float3(1.0, 2.0, 0.0), float3(1.0, 2.0, 0.0))", {0, 0, 0}},
      {"L.mix_linear_light(1.0, float3(0.9, 0.9, 0.9), float3(1.0, 1.0, 1.0))", {1.9f, 1.9f, 1.9f}},
      {"L.mix_add(1.0, float3(0.9, 0.9, 0.9), float3(0.9, 0.9, 0.9))", {1.8f, 1.8f, 1.8f}},
      {"L.mix_screen(1.0, " + c1 + ", " + c2 + ")", {0.68f, 0.5f, 0.86f}},
      {"L.mix_overlay(1.0, " + c1 + ", " + c2 + ")", {0.24f, 0.0f, 0.72f}},
      {"L.mix_burn(1.0, " + c1 + ", float3(0.5, 0.5, 0.0))", {0, 0, 0}},
      {"L.mix_value(1.0, " + c1 + ", " + grey + ")", {0.1f, 0.25f, 0.4f}, 1e-5f},
  };
  // t = 0 leaves c1 for every mode without clamping or an HSV round trip.
  for (const char* m : {"mix", "add", "multiply", "screen", "overlay", "subtract", "divide", "difference", "exclusion",
                        "darken", "lighten", "dodge", "burn", "hue", "saturation", "value", "color", "soft_light",
                        "linear_light"})
    cases.push_back({std::string("L.mix_") + m + "(0.0, " + c1 + ", " + c2 + ")", {0.2f, 0.5f, 0.8f}, 1e-5f});
  V keys;
  for (const char* m : {"mix", "add", "multiply", "screen", "overlay", "subtract", "divide", "difference", "exclusion",
                        "darken", "lighten", "dodge", "burn", "hue", "saturation", "value", "color", "soft_light",
                        "linear_light"})
    keys.push_back(std::string("mix_") + m);
  check(keys, cases);
}

TEST(Run, NoiseStructure) {
  // fBM with whole detail is the plain octave sum; a fractional detail lerps in one more octave.
  check({"noise_fbm3", "snoise1", "perlin_1d", "noise_texture1_FBM", "noise_ridged_multi_fractal2", "random_float_offset"},
        {{"L.noise_fbm3(q, 2.0, 0.5, 2.0, 0.0) - (L.snoise3(q) + 0.5 * L.snoise3(2.0 * q) + 0.25 * L.snoise3(4.0 * q))",
          {0}, 1e-6f},
         {"L.noise_fbm3(q, 2.5, 0.5, 2.0, 0.0) - (L.noise_fbm3(q, 2.0, 0.5, 2.0, 0.0) + 0.5 * 0.125 * L.snoise3(8.0 * q))",
          {0}, 1e-6f},
         {"L.noise_fbm3(q, 2.0, 0.5, 2.0, 1.0) - (0.5 * L.noise_fbm3(q, 2.0, 0.5, 2.0, 0.0) / 1.75 + 0.5)", {0}, 1e-6f},
         {"L.noise_fbm3(float3(0.0, 0.0, 0.0), 3.0, 0.5, 2.0, 1.0)", {0.5f}},
         // Far coordinates are folded with half a unit of correction, near ones are not.
         {"L.snoise1(1000000.0) - 0.25 * L.perlin_1d(0.5)", {0}},
         {"L.snoise1(999999.0) - 0.25 * L.perlin_1d(99999.0)", {0}},
         {"L.snoise1(-1999999.5) - 0.25 * L.perlin_1d(-99999.5 + 0.5)", {0}},
         {"L.snoise1(-0.3) - 0.25 * L.perlin_1d(-0.3)", {0}},
         {"L.snoise1(3.0)", {0}},
         // Grey without colour; with colour, green and blue are the fractal at offsets of seeds 1.0 and 2.0.
         {"float3(v0, v0, v0) - c0", {0, 0, 0}},
         {"c1 - float3(v0, L.noise_fbm1(0.37 + L.random_float_offset(1.0), 2.0, 0.5, 2.0, 1.0), "
          "L.noise_fbm1(0.37 + L.random_float_offset(2.0), 2.0, 0.5, 2.0, 1.0))",
          {0, 0, 0}},
         {"float(v0 != 0.5)", {1}},
         {"L.noise_ridged_multi_fractal2(float2(0.3, 0.7), 2.0, 0.5, 2.0, 1.0, 1.0) - "
          "L.noise_ridged_multi_fractal2(float2(0.3, 0.7), 2.9, 0.5, 2.0, 1.0, 1.0)",
          {0}}},
        "float3 q = float3(0.31, -1.7, 2.45);\nfloat3 c0;\nfloat3 c1;\n"
        "float v0 = L.noise_texture1_FBM(0.37, 2.0, 0.5, 2.0, 0.0, 1.0, 0.0, 1.0, 0.0, c0);\n"
        "float v1 = L.noise_texture1_FBM(0.37, 2.0, 0.5, 2.0, 0.0, 1.0, 0.0, 1.0, 1.0, c1);\n");
}

TEST(Run, VoronoiOnTheLattice) {
  check({"fractal_voronoi_x_fx1", "fractal_voronoi_x_fx2", "voronoi_n_sphere_radius2", "voronoi_distance_to_edge1",
         "voronoi_f1_2", "voronoi_distance3", "hash_float_to_float3", "hash_int2_to_float3",
         "fractal_voronoi_distance_to_edge2"},
        {{"L.voronoi_f1_1(vp, 0.3).distance", {0.3f}},
         {"L.voronoi_f1_1(vp, 0.3).color - L.hash_float_to_float3(0.0)", {0, 0, 0}},
         {"L.voronoi_f1_1(vp, 0.3).position", {0, 0, 0, 0}},
         {"L.voronoi_f2_1(vp, 0.3).distance", {0.7f}, 1e-6f},
         {"L.voronoi_f2_1(vp, 0.3).position", {0, 0, 0, 1}},
         {"L.voronoi_f1_2(vp, float2(0.3, 0.4)).distance", {0.5f}},
         {"L.voronoi_f1_2(vp, float2(1.3, 2.4)).position", {1, 2, 0, 0}},
         {"L.voronoi_f1_2(vp, float2(1.3, 2.4)).color - L.hash_int2_to_float3(int2(1, 2))", {0, 0, 0}},
         {"L.voronoi_f2_2(vp, float2(0.3, 0.4)).distance", {std::sqrt(0.3f * 0.3f + 0.6f * 0.6f)}, 1e-6f},
         {"L.voronoi_n_sphere_radius2(vp, float2(0.3, 0.4))", {0.5f}},
         {"L.voronoi_n_sphere_radius2(vp, float2(-5.8, 7.1))", {0.5f}},
         {"L.voronoi_distance_to_edge1(vp, 0.3)", {0.2f}},
         {"L.voronoi_distance_to_edge2(vp, float2(0.3, 0.1))", {0.2f}},
         // Minkowski with exponent 1 is Manhattan; an unknown metric makes every distance 0.
         {"L.voronoi_distance3(float3(0.0, 0.0, 0.0), float3(1.0, -2.0, 0.5), mink) - "
          "L.voronoi_distance3(float3(0.0, 0.0, 0.0), float3(1.0, -2.0, 0.5), manh)",
          {0}},
         {"L.voronoi_distance3(float3(0.0, 0.0, 0.0), float3(1.0, -2.0, 0.5), manh)", {3.5f}},
         {"L.voronoi_f1_2(none, float2(0.3, 0.4)).position", {-1, -1, 0, 0}},
         // Detail 0: the first octave as it is, position divided by scale.
         {"L.fractal_voronoi_x_fx2(vp, float2(0.3, 0.4)).distance", {0.5f}},
         {"L.fractal_voronoi_x_fx2(zs, float2(1.3, 2.4)).position", {0, 0, 0, 0}},
         {"L.fractal_voronoi_x_fx1(smooth0, 0.3).distance", {0.3f}}},
        std::string(kParams) +
            "KVXVoronoiParams zs = vp; zs.scale = 0.0;\n"
            "KVXVoronoiParams smooth0 = vp; smooth0.feature = 2;\n");
}

TEST(Run, PatternTextures) {
  check({"tex_gradient", "tex_checker", "brick_noise", "tex_brick", "tex_magic", "tex_wave"},
        {{"L.tex_gradient(float3(0.0, 0.0, 0.0), 4)", {0.999999f}},
         {"L.tex_gradient(float3(1.0, 0.5, 0.0), 4)", {0}},
         {"L.tex_gradient(float3(0.5, 0.0, 0.0), 2)", {0.5f}},
         {"L.tex_gradient(float3(0.5, 0.0, 0.0), 9)", {0}},
         {"L.tex_gradient(float3(0.0, 1.0, 0.0), 6)", {0.75f}},
         {"L.tex_checker(float3(0.0, 0.0, 0.0))", {0}},
         {"L.tex_checker(float3(1.5, 0.5, 0.5))", {1}},
         {"L.tex_checker(float3(-0.5, 0.5, 0.5))", {1}},
         {"L.brick_noise(0u)", {float(565326433.0 / 2147483648.0)}},
         {"L.brick_noise(1u)", {float(166262031.0 / 2147483648.0)}},
         // Even rows (0 and -2) shift by half a brick, odd ones (-1) do not: a point 0.1 into the
         // row is in mortar only where the brick edge falls.
         {"L.tex_brick(float3(0.05, 0.1, 0.0), 0.02, 0.0, 0.0, 0.5, 0.25, 0.5, 2, 1.0, 2).y", {0}},
         {"L.tex_brick(float3(0.01, -0.15, 0.0), 0.02, 0.0, 0.0, 0.5, 0.25, 0.5, 2, 1.0, 2).y", {1}},
         {"L.tex_brick(float3(0.01, 0.1, 0.0), 0.02, 0.0, 0.0, 0.5, 0.25, 0.5, 2, 1.0, 2).y", {0}},
         {"L.tex_brick(float3(0.26, 0.1, 0.0), 0.02, 0.0, 0.0, 0.5, 0.25, 0.5, 2, 1.0, 2).y", {1}},
         {"L.tex_brick(float3(0.26, -0.4, 0.0), 0.02, 0.0, 0.0, 0.5, 0.25, 0.5, 2, 1.0, 2).y", {1}},
         {"L.tex_brick(float3(0.26, 0.1, 0.0), 0.02, 0.0, 0.0, 0.5, 0.25, 0.5, 0, 1.0, 2).y", {0}},
         {"L.tex_magic(float3(0.1, 0.2, 0.3), 1.0, 0, 0.0)",
          {0.5f - std::sin(3.0f), 0.5f - std::cos(1.0f), 1.5f}, 1e-5f},
         {"L.tex_wave(0, 0, 0, 1, float3(0.0, 0.0, 0.0), 0.0, 0.0, 1.0, 0.5, 3.14159265)", {0.5f}, 1e-5f},
         {"L.tex_wave(1, 0, 3, 2, float3(0.0, 0.0, 0.0), 0.0, 0.0, 1.0, 0.5, 3.14159265)", {1}, 1e-4f}});
}

// A zero brick width (a squash of 0 gives one in the squashed rows) or row height once turned an
// infinite brick or row number into an int; the point now lies in the mortar, as Blender 5.0 shows
// it, while the rows that are not squashed keep their bricks. The widths arrive at run time.
TEST(Run, BrickOfZeroSize) {
  struct Row {
    float x, y, smooth, width, height, squash, want;
  };
  const std::vector<Row> rows = {
      // Squash 0: row 0 is squashed, row 1 not (squash and offset frequency 2).
      {1.85f, 0.05f, 0.1f, 0.5f, 0.25f, 0.0f, 1},  {-1.85f, 0.05f, 0.1f, 0.5f, 0.25f, 0.0f, 1},
      {0.0f, 0.05f, 0.1f, 0.5f, 0.25f, 0.0f, 1},   {1.85f, 0.05f, 2.0f, 0.5f, 0.25f, 0.0f, 1},
      {1.85f, 0.3f, 0.1f, 0.5f, 0.25f, 0.0f, 0},
      // A zero Brick Width or Row Height socket.
      {1.85f, 0.3f, 0.1f, 0.0f, 0.25f, 1.0f, 1},   {1.85f, 0.3f, 0.1f, 0.5f, 0.0f, 1.0f, 1},
      {1.85f, 0.3f, 2.0f, 0.5f, 0.0f, 1.0f, 1},
  };
  hh::Kernel k;
  k.globals = globals({"tex_brick"});
  k.body = "KVX L;\nreturn L.tex_brick(float3(p, 0.0), 0.02, smooth, 0.0, width, height, 0.5, 2, squash, 2);";
  k.inputs = {{"p", "float2"}, {"smooth", "float"}, {"width", "float"}, {"height", "float"}, {"squash", "float"}};
  k.result = hh::Type("float2");
  std::vector<float> p, smooth, width, height, squash;
  for (const Row& r : rows) {
    p.insert(p.end(), {r.x, r.y});
    smooth.push_back(r.smooth);
    width.push_back(r.width);
    height.push_back(r.height);
    squash.push_back(r.squash);
  }
  std::vector<float> got = hh::run(k, {{"p", hh::floats(p)},
                                       {"smooth", hh::floats(smooth)},
                                       {"width", hh::floats(width)},
                                       {"height", hh::floats(height)},
                                       {"squash", hh::floats(squash)}})
                               .floats("return");
  ASSERT_EQ(got.size(), 2 * rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(got[2 * i + 1], rows[i].want) << "row " << i;
    EXPECT_TRUE(got[2 * i] >= 0.0f && got[2 * i] <= 1.0f) << "tint of row " << i << ": " << got[2 * i];
  }
}

TEST(Run, MappingAndProjections) {
  check({"mapping", "vector_rotate", "map_to_sphere", "map_to_tube", "equirect_uv", "mirrorball_uv", "box_weights"},
        {{"L.mapping(1, L.mapping(0, v, loc, rot, sc), loc, rot, sc) - v", {0, 0, 0}, 1e-5f},
         {"L.mapping(1, v, loc, rot, float3(1.0, 0.0, 1.0)).y", {0}},
         {"L.mapping(2, v, loc, rot, float3(1.0, 0.0, 1.0)) - L.mapping(2, float3(v.x, 0.0, v.z), loc, rot, float3(1.0, 1.0, 1.0))",
          {0, 0, 0}, 1e-5f},
         {"L.mapping(7, v, loc, rot, sc)", {0, 0, 0}},
         {"L.mapping(0, float3(1.0, 0.0, 0.0), float3(0.0, 0.0, 0.0), float3(0.0, 0.0, 1.5707963), float3(1.0, 1.0, 1.0))",
          {0, 1, 0}, 1e-6f},
         {"L.vector_rotate(0, 0, v, float3(0.0, 0.0, 0.0), float3(0.0, 0.0, 0.0), 1.0, rot) - v", {0, 0, 0}},
         {"L.vector_rotate(3, 1, float3(1.0, 0.0, 0.0), float3(0.0, 0.0, 0.0), v, 1.5707963, rot)", {0, -1, 0}, 1e-6f},
         {"L.vector_rotate(4, 1, L.vector_rotate(4, 0, v, loc, v, 0.0, rot), loc, v, 0.0, rot) - v", {0, 0, 0}, 1e-5f},
         {"L.map_to_sphere(float3(0.0, 0.0, 1.0))", {0, 1}},
         {"L.map_to_sphere(float3(0.0, 1.0, 0.0))", {0.5f, 0.5f}},
         {"L.map_to_sphere(float3(0.0, 0.0, 0.0))", {0, 0}},
         {"L.map_to_tube(float3(0.0, 0.0, 0.3))", {0, 0}},
         {"L.map_to_tube(float3(0.0, 1.0, 0.0))", {0.5f, 0.5f}},
         {"L.equirect_uv(float3(1.0, 0.0, 0.0))", {0.5f, 0.5f}},
         {"L.equirect_uv(float3(0.0, 0.0, 0.0))", {0, 0}},
         {"L.mirrorball_uv(float3(0.0, 1.0, 0.0))", {0.5f, 0.5f}},
         {"L.box_weights(float3(0.0, 0.0, 1.0), 0.3)", {0, 0, 1}},
         {"L.box_weights(float3(1.0, 1.0, 1.0), 0.0)", {1, 0, 0}},
         {"dot(L.box_weights(float3(0.6, -0.5, 0.2), 0.4), float3(1.0, 1.0, 1.0))", {1}, 1e-6f},
         {"dot(L.box_weights(float3(0.5, 0.5, 0.45), 0.8), float3(1.0, 1.0, 1.0))", {1}, 1e-5f}},
        "float3 v = float3(0.3, -1.2, 2.0);\nfloat3 loc = float3(1.0, 2.0, -0.5);\n"
        "float3 rot = float3(0.4, -0.9, 2.1);\nfloat3 sc = float3(2.0, 0.5, 1.5);\n");
}

TEST(Run, FresnelBlackbodyWavelength) {
  check({"fresnel_dielectric_cos", "blackbody_rec709", "wavelength_xyz", "srgb_to_linear3"},
        {{"L.fresnel_dielectric_cos(1.0, 1.5)", {0.04f}, 1e-6f},
         {"L.fresnel_dielectric_cos(-1.0, 1.5)", {0.04f}, 1e-6f},
         {"L.fresnel_dielectric_cos(1.0, 1.0)", {0}},
         {"L.fresnel_dielectric_cos(0.1, 0.5)", {1}},
         {"L.blackbody_rec709(12000.0)", {0.8262954810464208f, 0.9945080501520986f, 1.566307710274283f}},
         {"L.blackbody_rec709(799.0)", {5.413294490189271f, -0.20319390035873933f, -0.0822535242887164f}},
         {"L.blackbody_rec709(965.0).x", {float(2488.45471 / 965.0 - 0.00111330907 * 965.0 + 3.22621544)}, 1e-4f},
         {"L.blackbody_rec709(964.9).x", {float(1619.19106 / 964.9 - 0.00205010916 * 964.9 + 5.02995757)}, 1e-4f},
         {"L.blackbody_rec709(6500.0).y", {float(-500.799571 / 6500.0 - 4.59832026e-06 * 6500.0 + 1.09098763)}, 1e-5f},
         {"L.wavelength_xyz(380.0)", {0.0014f, 0, 0.0065f}},
         {"L.wavelength_xyz(440.0)", {0.3483f, 0.023f, 1.7471f}},
         {"L.wavelength_xyz(442.5)", {0.5f * (0.3483f + 0.3481f), 0.5f * (0.023f + 0.0298f), 0.5f * (1.7471f + 1.7826f)}, 1e-5f},
         {"L.wavelength_xyz(780.0) + L.wavelength_xyz(374.0)", {0, 0, 0}},
         {"L.wavelength_xyz(377.5)", {0.0014f - 0.5f * 0.0008f, -0.5f * 0.0001f, 0.0065f - 0.5f * 0.004f}, 1e-6f},
         {"L.srgb_to_linear3(float3(1.0, -0.2, 0.04))", {1, 0, 0.04f / 12.92f}, 1e-6f}});
}

TEST(Run, Gabor) {
  check({"gabor"},
        {// Any dims other than 2 is the 3-D noise.
         {"L.tex_gabor(co, 3.0, 2.0, 0.3, 0.5, float3(1.0, 2.0, 3.0), 3) - "
          "L.tex_gabor(co, 3.0, 2.0, 0.3, 0.5, float3(1.0, 2.0, 3.0), 7)",
          {0, 0, 0}},
         // A frequency of 0 or below is raised to 0.001.
         {"L.tex_gabor(co, 3.0, -5.0, 0.3, 0.5, float3(1.0, 2.0, 3.0), 2) - "
          "L.tex_gabor(co, 3.0, 0.001, 0.3, 0.5, float3(1.0, 2.0, 3.0), 2)",
          {0, 0, 0}},
         // The orientation vector is normalised before use.
         {"L.tex_gabor(co, 3.0, 2.0, 1.0, 0.5, float3(2.0, 4.0, 6.0), 3) - "
          "L.tex_gabor(co, 3.0, 2.0, 1.0, 0.5, float3(1.0, 2.0, 3.0), 3)",
          {0, 0, 0}, 1e-5f},
         // Value and phase follow from the phasor: the value is 0.5 + y / (2 nf), the phase in 0..1.
         {"float(all(abs(L.tex_gabor(co, 3.0, 2.0, 0.3, 0.5, float3(1.0, 2.0, 3.0), 2) - 0.5) <= 0.5))", {1}}},
        "float3 co = float3(0.37, -0.81, 0.25);\n");
}

// 3-D orientations without an XY part, the zero vector included, once gave NaN on every pixel;
// they give finite numbers now, and an orientation with an XY part keeps its numbers. The
// orientation arrives at run time, as a material parameter does. Where Blender 5.0 has a value
// (it gives NaN for the others), the row holds it: sample (0.37, -0.81, 0.25), scale 3, frequency 2.
TEST(Run, GaborOrientationsWithoutXYPart) {
  hh::Kernel k;
  k.globals = globals({"gabor"});
  k.body = "KVX L;\nreturn L.tex_gabor(float3(0.37, -0.81, 0.25), 3.0, 2.0, anisotropy, 0.0, orientation, 3);";
  k.inputs = {{"orientation", "float3"}, {"anisotropy", "float"}};
  k.result = hh::Type("float3");
  struct Row {
    std::array<float, 3> orientation;
    float anisotropy;
    std::vector<float> want;  // value, phase, intensity; empty where only finiteness is asked
  };
  const std::vector<Row> rows = {
      {{0, 0, 0}, 0, {}},
      {{0, 0, 0}, 0.5f, {}},
      {{0, 0, 0}, 1, {0.5f, 1.0f, 0.14905369f}},
      {{0, 0, 1}, 0, {}},
      {{0, 0, 1}, 0.5f, {}},
      {{0, 0, 1}, 1, {0.49525076f, 0.01576721f, 0.09603484f}},
      {{0, 0, -1}, 0, {}},
      {{0, 0, -1}, 0.5f, {}},
      {{0, 0, -1}, 1, {0.50474924f, 0.98423278f, 0.09603484f}},
      {{1, 0, 0}, 0, {0.51497161f, 0.53913766f, 0.12300108f}},
      {{1, 0, 0}, 0.5f, {0.39677954f, 0.17428315f, 0.23222934f}},
      {{1, 0, 0}, 1, {0.45512038f, 0.22505370f, 0.09087325f}},
  };
  std::vector<float> orientation, anisotropy;
  for (const Row& r : rows) {
    orientation.insert(orientation.end(), r.orientation.begin(), r.orientation.end());
    anisotropy.push_back(r.anisotropy);
  }
  std::vector<float> got =
      hh::run(k, {{"orientation", hh::floats(orientation)}, {"anisotropy", hh::floats(anisotropy)}}).floats("return");
  ASSERT_EQ(got.size(), 3 * rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    for (int c = 0; c < 3; ++c) {
      const float v = got[3 * i + c];
      SCOPED_TRACE(testing::Message() << "orientation (" << r.orientation[0] << ", " << r.orientation[1] << ", "
                                      << r.orientation[2] << "), anisotropy " << r.anisotropy << " [" << c << "]");
      EXPECT_TRUE(std::isfinite(v));
      EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << v;
      if (!r.want.empty()) {
        EXPECT_NEAR(v, r.want[c], 2e-6f);
      }
    }
  }
}

TEST(Run, RadialTilingCases) {
  const float s2 = std::sqrt(0.5f);
  const float th = std::atan2(0.5f, 1.0f), l = std::sqrt(1.25f);
  const float x2 = l * std::cos(kPi / 2 - th);
  std::vector<Case> cases = {
      {"L.calculate_out_variables(true, true, false, 4.0, 0.0, float2(1.0, 0.0))", {s2 - 1, -s2, 1, kPi / 4}},
      {"L.calculate_out_variables(true, true, false, 4.0, 1.0, float2(2.0, 0.0))", {1, -kPi / 4, kPi / 4, kPi / 4}},
      {"L.calculate_out_variables(true, true, true, 4.0, 1.0, float2(0.0, 2.0))", {2, 0.5f * -1.0f + 0.5f, kPi / 4, 3 * kPi / 4}},
      // Two sides: the width is unbounded, so y is not divided and z is 0.
      {"L.calculate_out_variables(true, true, true, 2.0, 0.0, float2(1.0, 0.5))",
       {x2, 0.5f * -(x2 * std::tan(kPi / 2 - th)) + 0.5f, 0, kPi / 2}, 1e-5f},
      {"L.calculate_out_segment_id(4.0, float2(0.0, 1.0))", {1}},
      {"L.calculate_out_segment_id(4.0, float2(0.0, -1.0))", {3}},
      {"L.calculate_out_segment_id(4.0, float2(1.0, 0.1))", {0}},
  };
  // The origin gives y = 0 (0.5 normalised) in every case.
  for (const char* sr : {"4.0, 0.0", "4.0, 1.0", "4.0, 0.4", "4.5, 0.0", "4.5, 0.4", "4.5, 1.0"}) {
    cases.push_back({std::string("L.calculate_out_variables(true, true, false, ") + sr + ", float2(0.0, 0.0)).y", {0}});
    cases.push_back({std::string("L.calculate_out_variables(true, true, true, ") + sr + ", float2(0.0, 0.0)).y", {0.5f}});
  }
  check({"radial_tiling"}, cases);
}

// atan2(0, 0) is undefined in the shading languages: a texture that takes the angle of its
// coordinate gives the origin Blender 5.0's values whether the zero is a constant the compiler folds
// or a value read at run time, and whatever signs its zeros carry. (Blender's own CPU evaluation
// follows the signs: at (-0, -0) it reports five sides' segment -3 and rotation -pi, and a gradient
// of 0; the origin keeps one answer here.)
TEST(Run, AnglesAtTheOrigin) {
  const std::vector<Case> cases = {
      {"L.calculate_out_variables(true, true, false, 5.0, 0.0, p)", {-1, 0, 0.72654259f, kPi / 5}},
      {"L.calculate_out_segment_id(5.0, p)", {0}},
      {"L.calculate_out_variables(true, true, false, 8.0, 0.0, p).w", {kPi / 8}},
      {"L.calculate_out_segment_id(8.0, p)", {0}},
      {"L.calculate_out_variables(true, true, false, 3.5, 0.5, p)", {-1, 0, 0.96455610f, kPi / 3.5f}},
      {"L.calculate_out_segment_id(3.5, p)", {0}},
      {"L.calculate_out_variables(true, true, true, 5.0, 0.3, p)", {0, 0.5f, 0.66641051f, kPi / 5}},
      {"L.tex_gradient(float3(p, 0.0), 6)", {0.5f}},
  };
  const V keys = {"radial_tiling", "tex_gradient"};
  for (const char* literal : {"float2(0.0, 0.0)", "float2(-0.0, -0.0)", "float2(0.0, -0.0)", "float2(-0.0, 0.0)"}) {
    SCOPED_TRACE(literal);
    check(keys, cases, std::string("float2 p = ") + literal + ";\n");
  }
  check(keys, cases, "", {{"p", "float2"}}, {{"p", hh::floats({0.0f, 0.0f, -0.0f, -0.0f, 0.0f, -0.0f, -0.0f, 0.0f})}});
}

// The radial coordinate runs on without a jump around the whole plane, across segment borders,
// corner starts and the partial last segment: a region picked wrongly shows as a jump.
TEST(Run, RadialTilingIsContinuousAroundTheCircle) {
  hh::Kernel k;
  k.globals = globals({"radial_tiling"});
  k.body = "KVX L;\nreturn L.calculate_out_variables(true, true, false, sides, roundness, p);";
  k.inputs = {{"p", "float2"}, {"sides", "float"}, {"roundness", "float"}};
  k.result = hh::Type("float4");
  const int n = 7200;
  std::vector<float> ring;
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * std::numbers::pi * (i + 0.5) / n;
    ring.push_back(float(0.8 * std::cos(a)));
    ring.push_back(float(0.8 * std::sin(a)));
  }
  for (auto [sides, roundness] : std::vector<std::pair<float, float>>{{4, 0}, {4, 0.4f}, {5, 1}, {4.5f, 0}, {4.5f, 0.3f},
                                                                       {3.3f, 0.7f}, {6.8f, 0.2f}}) {
    std::vector<float> out =
        hh::run(k, {{"p", hh::floats(ring)}, {"sides", hh::floats({sides})}, {"roundness", hh::floats({roundness})}})
            .floats("return");
    float worst = 0;
    for (int i = 0; i < n; ++i) {
      const float x = out[4 * i], next = out[4 * ((i + 1) % n)];
      ASSERT_TRUE(std::isfinite(x) && std::isfinite(out[4 * i + 1]) && std::isfinite(out[4 * i + 2]))
          << sides << " " << roundness << " at " << i;
      worst = std::max(worst, std::abs(next - x));
    }
    EXPECT_LT(worst, 0.01f) << "sides " << sides << ", roundness " << roundness;
  }
}
