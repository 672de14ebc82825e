// Gradient (Perlin) noise in one to four dimensions, the signed and scaled noise built on it,
// the five fractal combinations of the Noise Texture node, the random offsets that decorrelate
// its colour channels and distortion, and the per-dimension noise-texture entry points.
#include "shader_funcs/registry.hpp"

namespace corvane_shader_funcs {

namespace {

// The fold toward the origin truncates (a negative coordinate stays negative); it is written out
// rather than as fmod, which glslang, our test compiler, lowers to a floored remainder.
const char* const SNOISE = R"(
float snoise%(d)d(%(t)s p) {
  %(t)s precision_correction = 0.5 * %(t)s(abs(p) >= %(t)s(1000000.0%(rep)s));
  p = p - 100000.0 * trunc(p / 100000.0) + precision_correction;
  return %(scale)s * %(call)s;
}
)";

// Runs int(detail) + 1 octaves. Each octave has lacunarity times the previous frequency and
// roughness times the previous amplitude. The fractional part of detail then blends toward one
// more octave. For detail 2.5 and roughness 0.5, amplitudes 1, 0.5 and 0.25 give maxamp 1.75, and
// the result lies halfway to the sum that includes a fourth octave of 0.125. With normalize set,
// each sum is divided by its own total amplitude and shifted so a zero sum maps to 0.5.
const char* const FBM = R"(
float noise_fbm%(d)d(%(t)s p, float detail, float roughness, float lacunarity, float normalize) {
  float fscale = 1.0;
  float amp = 1.0;
  float maxamp = 0.0;
  float sum = 0.0;
  [loop] for (int i = 0; i <= int(detail); i++) {
    float n = snoise%(d)d(fscale * p);
    sum += n * amp;
    maxamp += amp;
    amp *= roughness;
    fscale *= lacunarity;
  }
  float rmd = detail - floor(detail);
  if (rmd != 0.0) {
    float n = snoise%(d)d(fscale * p);
    float sum2 = sum + n * amp;
    if (normalize != 0.0) {
      return lerp(0.5 * sum / maxamp + 0.5, 0.5 * sum2 / (maxamp + amp) + 0.5, rmd);
    }
    return lerp(sum, sum2, rmd);
  }
  if (normalize != 0.0) {
    return 0.5 * sum / maxamp + 0.5;
  }
  return sum;
}
)";

// Octaves are multiplied, not added. Each factor is 1 plus the noise scaled by a power of
// roughness, so detail 1 gives (n0 + 1)(roughness n1 + 1). A fractional detail scales the last
// factor's noise by the remainder rather than blending two results.
const char* const MULTI_FRACTAL = R"(
float noise_multi_fractal%(d)d(%(t)s p, float detail, float roughness, float lacunarity) {
  float value = 1.0;
  float pwr = 1.0;
  [loop] for (int i = 0; i <= int(detail); i++) {
    value *= (pwr * snoise%(d)d(p) + 1.0);
    pwr *= roughness;
    p *= lacunarity;
  }
  float rmd = detail - floor(detail);
  if (rmd != 0.0) {
    value *= (rmd * pwr * snoise%(d)d(p) + 1.0);
  }
  return value;
}
)";

// The base octave, offset plus noise, is taken at full strength. So pwr starts at roughness, the
// loop starts at 1, and int(detail) = 0 leaves only the base. Each increment is multiplied by the
// running value, so detail piles up where the value is already high.
const char* const HETERO_TERRAIN = R"(
float noise_hetero_terrain%(d)d(%(t)s p, float detail, float roughness, float lacunarity, float offset) {
  float pwr = roughness;
  float value = offset + snoise%(d)d(p);
  p *= lacunarity;
  [loop] for (int i = 1; i <= int(detail); i++) {
    float increment = (snoise%(d)d(p) + offset) * pwr * value;
    value += increment;
    pwr *= roughness;
    p *= lacunarity;
  }
  float rmd = detail - floor(detail);
  if (rmd != 0.0) {
    float increment = (snoise%(d)d(p) + offset) * pwr * value;
    value += rmd * increment;
  }
  return value;
}
)";

// weight starts at 1, is clamped to at most 1 before use, and is then multiplied by gain times the
// octave's signal. A small or negative signal therefore shuts off later octaves: both the loop and
// the fractional octave stop once weight is 0.001 or less. With gain 1 and signal 0.5, the next
// weight is 0.5.
const char* const HYBRID_MULTI_FRACTAL = R"(
float noise_hybrid_multi_fractal%(d)d(%(t)s p, float detail, float roughness, float lacunarity, float offset, float gain) {
  float pwr = 1.0;
  float value = 0.0;
  float weight = 1.0;
  [loop] for (int i = 0; (weight > 0.001) && (i <= int(detail)); i++) {
    weight = min(weight, 1.0);
    float signal = (snoise%(d)d(p) + offset) * pwr;
    pwr *= roughness;
    value += weight * signal;
    weight *= gain * signal;
    p *= lacunarity;
  }
  float rmd = detail - floor(detail);
  if ((rmd != 0.0) && (weight > 0.001)) {
    weight = min(weight, 1.0);
    float signal = (snoise%(d)d(p) + offset) * pwr;
    value += rmd * weight * signal;
  }
  return value;
}
)";

// Each octave is (offset - |noise|)², largest where the noise crosses zero; offset 1 and noise 0
// give 1. From the second octave on, the signal is weighted by the previous signal times gain,
// clamped to [0, 1], so ridges survive only where the coarser ridge was strong. The fractional
// part of detail is not used.
const char* const RIDGED_MULTI_FRACTAL = R"(
float noise_ridged_multi_fractal%(d)d(%(t)s p, float detail, float roughness, float lacunarity, float offset, float gain) {
  float pwr = roughness;
  float signal = offset - abs(snoise%(d)d(p));
  signal *= signal;
  float value = signal;
  float weight = 1.0;
  [loop] for (int i = 1; i <= int(detail); i++) {
    p *= lacunarity;
    weight = saturate(signal * gain);
    signal = offset - abs(snoise%(d)d(p));
    signal *= signal;
    signal *= weight;
    value += signal * pwr;
    pwr *= roughness;
  }
  return value;
}
)";

// %(fn)s%(d)d names the fractal, %(args)s supplies its trailing arguments, and %(dist)s is code
// that may move p. With want_color at zero, all three channels carry value. Otherwise green and
// blue evaluate the same fractal at p shifted by two seeded offsets, so the channels differ while
// sharing any distortion.
const char* const NOISE_TEXTURE = R"(
float noise_texture%(d)d_%(ty)s(%(t)s co, float detail, float roughness, float lacunarity, float offset, float gain, float distortion, float normalize, float want_color, out float3 color) {
  %(t)s p = co;
  if (distortion != 0.0) {
    %(dist)s
  }
  float value = %(fn)s%(d)d(p, %(args)s);
  color = float3(value, value, value);
  if (want_color != 0.0) {
    float g = %(fn)s%(d)d(p + %(off)s(%(c1)s), %(args)s);
    float b = %(fn)s%(d)d(p + %(off)s(%(c2)s), %(args)s);
    color = float3(value, g, b);
  }
  return value;
}
)";

}  // namespace

void register_perlin(Lib& L) {
  // Computes 6t^5 - 15t^4 + 10t^3, which has zero slope and curvature at t = 0 and t = 1, so
  // neighbouring cells meet smoothly. fade(0.5) = 0.5.
  lib(L, "fade", {}, R"(
float fade(float t) {
  return t * t * t * (t * (t * 6.0 - 15.0) + 10.0);
}
)");
  lib(L, "negate_if", {}, R"(
float negate_if(float val, int condition) {
  return (condition != 0) ? -val : val;
}
)");
  // The low three bits choose a gradient magnitude from 1 to 8, and bit 8 its sign. Hash 11 gives
  // g = 1 + 3 = 4, negated, so the result is -4x.
  lib(L, "grad1", {"negate_if"}, R"(
float grad1(int hash, float x) {
  int h = hash & 15;
  float g = 1.0 + float(h & 7);
  return negate_if(g, h & 8) * x;
}
)");
  // h below 4 takes x with y doubled; otherwise it takes y with x doubled. Bits 1 and 2 negate the
  // two terms, so h = 5 gives -y + 2x.
  lib(L, "grad2", {"negate_if"}, R"(
float grad2(int hash, float x, float y) {
  int h = hash & 7;
  float u = (h < 4) ? x : y;
  float v = 2.0 * ((h < 4) ? y : x);
  return negate_if(u, h & 1) + negate_if(v, h & 2);
}
)");
  // u is x for h below 8 and y otherwise. v is y below 4, x for 12 and 14, and z for the rest.
  // Bits 1 and 2 negate the terms, so h = 13 gives -y + z.
  lib(L, "grad3", {"negate_if"}, R"(
float grad3(int hash, float x, float y, float z) {
  int h = hash & 15;
  float u = (h < 8) ? x : y;
  float vt = (h == 12 || h == 14) ? x : z;
  float v = (h < 4) ? y : vt;
  return negate_if(u, h & 1) + negate_if(v, h & 2);
}
)");
  // Each case sums three of the four coordinates, chosen by the thresholds 24, 16 and 8. Bits 1, 2
  // and 4 negate them.
  lib(L, "grad4", {"negate_if"}, R"(
float grad4(int hash, float x, float y, float z, float w) {
  int h = hash & 31;
  float u = (h < 24) ? x : y;
  float v = (h < 16) ? y : z;
  float s = (h < 8) ? z : w;
  return negate_if(u, h & 1) + negate_if(v, h & 2) + negate_if(s, h & 4);
}
)");
  lib(L, "bi_mix", {}, R"(
float bi_mix(float v0, float v1, float v2, float v3, float x, float y) {
  float x1 = 1.0 - x;
  return (1.0 - y) * (v0 * x1 + v1 * x) + y * (v2 * x1 + v3 * x);
}
)");
  // Corner k lies at x = bit 0 of k, y = bit 1 and z = bit 2. This is the order in which the
  // perlin functions pass their gradients; bi_mix uses the same order for its four corners.
  lib(L, "tri_mix", {}, R"(
float tri_mix(float v0, float v1, float v2, float v3, float v4, float v5, float v6, float v7, float x, float y, float z) {
  float x1 = 1.0 - x;
  float y1 = 1.0 - y;
  float z1 = 1.0 - z;
  return z1 * (y1 * (v0 * x1 + v1 * x) + y * (v2 * x1 + v3 * x)) + z * (y1 * (v4 * x1 + v5 * x) + y * (v6 * x1 + v7 * x));
}
)");
  // Each end of the cell hashes its integer and multiplies its gradient by the offset from that
  // end, fx or fx - 1. The noise is therefore 0 at every integer. The faded fraction blends the
  // two gradients: x = 2.5 uses ends 2 and 3 with u = 0.5.
  lib(L, "perlin_1d", {"floorfrac", "fade", "grad1", "hash_uint"}, R"(
float perlin_1d(float x) {
  int X;
  float fx = floorfrac(x, X);
  float u = fade(fx);
  int h0 = int(hash_uint(uint(X)));
  int h1 = int(hash_uint(uint(X + 1)));
  float g0 = grad1(h0, fx);
  float g1 = grad1(h1, fx - 1.0);
  return lerp(g0, g1, u);
}
)");
  lib(L, "perlin_2d", {"floorfrac", "fade", "grad2", "hash_uint2", "bi_mix"}, R"(
float perlin_2d(float x, float y) {
  int X;
  int Y;
  float fx = floorfrac(x, X);
  float fy = floorfrac(y, Y);
  float u = fade(fx);
  float v = fade(fy);
  uint X0 = uint(X);
  uint Y0 = uint(Y);
  uint X1 = uint(X + 1);
  uint Y1 = uint(Y + 1);
  int h0 = int(hash_uint2(X0, Y0));
  int h1 = int(hash_uint2(X1, Y0));
  int h2 = int(hash_uint2(X0, Y1));
  int h3 = int(hash_uint2(X1, Y1));
  float g0 = grad2(h0, fx, fy);
  float g1 = grad2(h1, fx - 1.0, fy);
  float g2 = grad2(h2, fx, fy - 1.0);
  float g3 = grad2(h3, fx - 1.0, fy - 1.0);
  return bi_mix(g0, g1, g2, g3, u, v);
}
)");
  lib(L, "perlin_3d", {"floorfrac", "fade", "grad3", "hash_uint3", "tri_mix"}, R"(
float perlin_3d(float x, float y, float z) {
  int X;
  int Y;
  int Z;
  float fx = floorfrac(x, X);
  float fy = floorfrac(y, Y);
  float fz = floorfrac(z, Z);
  float u = fade(fx);
  float v = fade(fy);
  float w = fade(fz);
  uint X0 = uint(X);
  uint Y0 = uint(Y);
  uint Z0 = uint(Z);
  uint X1 = uint(X + 1);
  uint Y1 = uint(Y + 1);
  uint Z1 = uint(Z + 1);
  int h0 = int(hash_uint3(X0, Y0, Z0));
  int h1 = int(hash_uint3(X1, Y0, Z0));
  int h2 = int(hash_uint3(X0, Y1, Z0));
  int h3 = int(hash_uint3(X1, Y1, Z0));
  int h4 = int(hash_uint3(X0, Y0, Z1));
  int h5 = int(hash_uint3(X1, Y0, Z1));
  int h6 = int(hash_uint3(X0, Y1, Z1));
  int h7 = int(hash_uint3(X1, Y1, Z1));
  float g0 = grad3(h0, fx, fy, fz);
  float g1 = grad3(h1, fx - 1.0, fy, fz);
  float g2 = grad3(h2, fx, fy - 1.0, fz);
  float g3 = grad3(h3, fx - 1.0, fy - 1.0, fz);
  float g4 = grad3(h4, fx, fy, fz - 1.0);
  float g5 = grad3(h5, fx - 1.0, fy, fz - 1.0);
  float g6 = grad3(h6, fx, fy - 1.0, fz - 1.0);
  float g7 = grad3(h7, fx - 1.0, fy - 1.0, fz - 1.0);
  return tri_mix(g0, g1, g2, g3, g4, g5, g6, g7, u, v, w);
}
)");
  // The sixteen corners form two cubes, at w = W and w = W + 1. tri_mix blends each cube, and the
  // faded w fraction blends the pair.
  lib(L, "perlin_4d", {"floorfrac", "fade", "grad4", "hash_uint4", "tri_mix"}, R"(
float perlin_4d(float x, float y, float z, float w) {
  int X;
  int Y;
  int Z;
  int W;
  float fx = floorfrac(x, X);
  float fy = floorfrac(y, Y);
  float fz = floorfrac(z, Z);
  float fw = floorfrac(w, W);
  float u = fade(fx);
  float v = fade(fy);
  float t = fade(fz);
  float s = fade(fw);
  uint X0 = uint(X);
  uint Y0 = uint(Y);
  uint Z0 = uint(Z);
  uint W0 = uint(W);
  uint X1 = uint(X + 1);
  uint Y1 = uint(Y + 1);
  uint Z1 = uint(Z + 1);
  uint W1 = uint(W + 1);
  int h0 = int(hash_uint4(X0, Y0, Z0, W0));
  int h1 = int(hash_uint4(X1, Y0, Z0, W0));
  int h2 = int(hash_uint4(X0, Y1, Z0, W0));
  int h3 = int(hash_uint4(X1, Y1, Z0, W0));
  int h4 = int(hash_uint4(X0, Y0, Z1, W0));
  int h5 = int(hash_uint4(X1, Y0, Z1, W0));
  int h6 = int(hash_uint4(X0, Y1, Z1, W0));
  int h7 = int(hash_uint4(X1, Y1, Z1, W0));
  int h8 = int(hash_uint4(X0, Y0, Z0, W1));
  int h9 = int(hash_uint4(X1, Y0, Z0, W1));
  int h10 = int(hash_uint4(X0, Y1, Z0, W1));
  int h11 = int(hash_uint4(X1, Y1, Z0, W1));
  int h12 = int(hash_uint4(X0, Y0, Z1, W1));
  int h13 = int(hash_uint4(X1, Y0, Z1, W1));
  int h14 = int(hash_uint4(X0, Y1, Z1, W1));
  int h15 = int(hash_uint4(X1, Y1, Z1, W1));
  float g0 = grad4(h0, fx, fy, fz, fw);
  float g1 = grad4(h1, fx - 1.0, fy, fz, fw);
  float g2 = grad4(h2, fx, fy - 1.0, fz, fw);
  float g3 = grad4(h3, fx - 1.0, fy - 1.0, fz, fw);
  float g4 = grad4(h4, fx, fy, fz - 1.0, fw);
  float g5 = grad4(h5, fx - 1.0, fy, fz - 1.0, fw);
  float g6 = grad4(h6, fx, fy - 1.0, fz - 1.0, fw);
  float g7 = grad4(h7, fx - 1.0, fy - 1.0, fz - 1.0, fw);
  float g8 = grad4(h8, fx, fy, fz, fw - 1.0);
  float g9 = grad4(h9, fx - 1.0, fy, fz, fw - 1.0);
  float g10 = grad4(h10, fx, fy - 1.0, fz, fw - 1.0);
  float g11 = grad4(h11, fx - 1.0, fy - 1.0, fz, fw - 1.0);
  float g12 = grad4(h12, fx, fy, fz - 1.0, fw - 1.0);
  float g13 = grad4(h13, fx - 1.0, fy, fz - 1.0, fw - 1.0);
  float g14 = grad4(h14, fx, fy - 1.0, fz - 1.0, fw - 1.0);
  float g15 = grad4(h15, fx - 1.0, fy - 1.0, fz - 1.0, fw - 1.0);
  float n0 = tri_mix(g0, g1, g2, g3, g4, g5, g6, g7, u, v, t);
  float n1 = tri_mix(g8, g9, g10, g11, g12, g13, g14, g15, u, v, t);
  return lerp(n0, n1, s);
}
)");
}

void register_fractal_noise(Lib& L) {
  // Each stem joined with a dimension names one fractal. noise_fbm3, for example, is the one
  // tex_wave lists.
  const std::pair<const char*, const char*> fractals[] = {
      {"noise_fbm", FBM},
      {"noise_multi_fractal", MULTI_FRACTAL},
      {"noise_hetero_terrain", HETERO_TERRAIN},
      {"noise_hybrid_multi_fractal", HYBRID_MULTI_FRACTAL},
      {"noise_ridged_multi_fractal", RIDGED_MULTI_FRACTAL},
  };
  for (int d = 1; d <= 4; ++d) {
    const std::string ds = std::to_string(d);
    const std::string& t = TYPES().at(d);
    std::string rep;
    // Adds one ", 1000000.0" per component after the first, so the threshold vector in snoise gets
    // one argument per component; d = 3 gives three.
    for (int n = 1; n < d; ++n) rep += ", 1000000.0";
    // snoise strips whole 100000s from each coordinate, keeping its sign. It then adds 0.5 to any
    // component whose magnitude was at least 1000000. Finally it scales the dimension's Perlin
    // call.
    lib(L, "snoise" + ds, {"perlin_" + ds + "d"},
        fill(SNOISE, {{"d", ds}, {"t", t}, {"scale", SCALE.at(d)}, {"call", PERLIN_CALL.at(d)}, {"rep", rep}}));
    // Registers five fractals per dimension, twenty in all, each depending on that dimension's
    // snoise.
    for (const auto& [stem, tpl] : fractals) lib(L, stem + ds, {"snoise" + ds}, fill(tpl, {{"d", ds}, {"t", t}}));
  }
}

void register_random_offsets(Lib& L) {
  // Every offset is 100 plus 100 times a hash of the seed. The wider versions pair the seed with
  // 0, 1, 2 and 3, so each component gets a different hash.
  lib(L, "random_float_offset", {"hash_float_to_float"}, R"(
float random_float_offset(float seed) {
  return 100.0 + hash_float_to_float(seed) * 100.0;
}
)");
  lib(L, "random_float2_offset", {"hash_float2_to_float"}, R"(
float2 random_float2_offset(float seed) {
  float2 s0 = float2(seed, 0.0);
  float2 s1 = float2(seed, 1.0);
  return float2(100.0 + hash_float2_to_float(s0) * 100.0, 100.0 + hash_float2_to_float(s1) * 100.0);
}
)");
  lib(L, "random_float3_offset", {"hash_float2_to_float"}, R"(
float3 random_float3_offset(float seed) {
  float2 s0 = float2(seed, 0.0);
  float2 s1 = float2(seed, 1.0);
  float2 s2 = float2(seed, 2.0);
  return float3(100.0 + hash_float2_to_float(s0) * 100.0, 100.0 + hash_float2_to_float(s1) * 100.0,
                100.0 + hash_float2_to_float(s2) * 100.0);
}
)");
  lib(L, "random_float4_offset", {"hash_float2_to_float"}, R"(
float4 random_float4_offset(float seed) {
  float2 s0 = float2(seed, 0.0);
  float2 s1 = float2(seed, 1.0);
  float2 s2 = float2(seed, 2.0);
  float2 s3 = float2(seed, 3.0);
  return float4(100.0 + hash_float2_to_float(s0) * 100.0, 100.0 + hash_float2_to_float(s1) * 100.0,
                100.0 + hash_float2_to_float(s2) * 100.0, 100.0 + hash_float2_to_float(s3) * 100.0);
}
)");
}

void register_noise_textures(Lib& L) {
  for (int d = 1; d <= 4; ++d) {
    const std::string ds = std::to_string(d);
    const Offset& o = OFFSETS.at(d);
    for (const auto& [type, fa] : NOISE_TYPES) {
      const auto& [fn, args] = fa;
      // Registers one entry per dimension and noise type. Its dependencies are the fractal, that
      // dimension's snoise and the offset function. The seeds o.seed and o.seed + 1 give the green
      // and blue offsets.
      lib(L, "noise_texture" + ds + "_" + type, {fn + ds, "snoise" + ds, o.fn},
          fill(NOISE_TEXTURE, {{"d", ds},
                               {"ty", type},
                               {"t", TYPES().at(d)},
                               {"dist", o.distortion},
                               {"fn", fn},
                               {"args", args},
                               {"off", o.fn},
                               {"c1", one_decimal(o.seed)},
                               {"c2", one_decimal(o.seed + 1)}}));
    }
  }
}

}  // namespace corvane_shader_funcs
