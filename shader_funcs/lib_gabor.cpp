// Gabor noise in 2-D and 3-D: sparse convolution of Hann-windowed Gaussian kernels, eight random
// impulses per cell, summed over the neighbouring cells as a phasor. One snippet, nine functions.
#include "shader_funcs/registry.hpp"

namespace corvane_shader_funcs {

// The nine functions go in as one snippet named gabor, listing every hash it calls plus
// compatible_atan2; hash_float3_to_float2 and hash_float4_to_float2 come from
// register_hashes_late. Each cell seeds its eight impulses with (cell, 3i), (cell, 3i + 1) and
// (cell, 3i + 2) for orientation, centre and sign. A cell's impulses are therefore the same
// whichever neighbour evaluates them, and the 3x3 or 3x3x3 scan reaches every impulse within unit
// distance, where the Hann window falls to zero.
void register_gabor(Lib& L) {
  // tex_gabor turns anisotropy into isotropy = 1 - clamp(anisotropy, 0, 1) and floors frequency at
  // 0.001. Any dims other than 2 takes the 3-D path. It then reads the summed phasor as value,
  // phase and intensity, dividing by nf = 6 * sd, with sd 1 in 2-D and about 0.84 in 3-D. Example
  // in 2-D: a phasor with imaginary part 3 gives value 3 / 6 * 0.5 + 0.5 = 0.75. With isotropy 0,
  // each 3-D impulse keeps the base direction, because gabor_orientation3 returns it before any
  // acos.
  lib(L, "gabor",
      {"hash_float3_to_float", "hash_float3_to_float2", "hash_float4_to_float", "hash_float4_to_float2",
       "hash_float4_to_float3", "compatible_atan2"},
      R"(
float2 gabor_polar(float r, float phi) {
  return float2(r * cos(phi), r * sin(phi));
}
float2 gabor_kernel2(float2 position, float frequency, float orientation) {
  float distance_squared = dot(position, position);
  float hann = 0.5 + 0.5 * cos(3.14159265358979323846 * distance_squared);
  float gaussian = exp(-3.14159265358979323846 * distance_squared);
  float2 frequency_vector = gabor_polar(frequency, orientation);
  float angle = 2.0 * 3.14159265358979323846 * dot(position, frequency_vector);
  return gabor_polar(gaussian * hann, angle);
}
float2 gabor_cell2(float2 cell, float2 position, float frequency, float isotropy, float base_orientation) {
  float2 noise = float2(0.0, 0.0);
  [loop] for (int i = 0; i < 8; i++) {
    float s = float(i * 3);
    float3 seed_orientation = float3(cell, s);
    float3 seed_center = float3(cell, s + 1.0);
    float3 seed_weight = float3(cell, s + 2.0);
    float random_orientation = (hash_float3_to_float(seed_orientation) - 0.5) * 3.14159265358979323846;
    float orientation = base_orientation + random_orientation * isotropy;
    float2 kernel_center = hash_float3_to_float2(seed_center);
    float2 p = position - kernel_center;
    if (dot(p, p) >= 1.0) {
      continue;
    }
    float weight = (hash_float3_to_float(seed_weight) < 0.5) ? -1.0 : 1.0;
    noise += weight * gabor_kernel2(p, frequency, orientation);
  }
  return noise;
}
float2 gabor_noise2(float2 co, float frequency, float isotropy, float base_orientation) {
  float2 cp = floor(co);
  float2 lp = co - cp;
  float2 sum = float2(0.0, 0.0);
  [loop] for (int j = -1; j <= 1; j++) {
    [loop] for (int i = -1; i <= 1; i++) {
      float2 o = float2(float(i), float(j));
      sum += gabor_cell2(cp + o, lp - o, frequency, isotropy, base_orientation);
    }
  }
  return sum;
}
float2 gabor_kernel3(float3 position, float frequency, float3 orientation) {
  float distance_squared = dot(position, position);
  float hann = 0.5 + 0.5 * cos(3.14159265358979323846 * distance_squared);
  float gaussian = exp(-3.14159265358979323846 * distance_squared);
  float angle = 2.0 * 3.14159265358979323846 * dot(position, frequency * orientation);
  return gabor_polar(gaussian * hann, angle);
}
float3 gabor_orientation3(float3 orientation, float isotropy, float4 seed) {
  if (isotropy == 0.0) {
    return orientation;
  }
  // A zero vector or one along Z has no XY part: its azimuth is 0 rather than the NaN of
  // acos(0 / 0).
  float inclination = acos(orientation.z);
  float xy_length = length(orientation.xy);
  float azimuth = 0.0;
  if (xy_length != 0.0) {
    azimuth = ((orientation.y < 0.0) ? -1.0 : 1.0) * acos(orientation.x / xy_length);
  }
  float2 random_angles = hash_float4_to_float2(seed) * 3.14159265358979323846;
  inclination += random_angles.x * isotropy;
  azimuth += random_angles.y * isotropy;
  return float3(sin(inclination) * cos(azimuth), sin(inclination) * sin(azimuth), cos(inclination));
}
float2 gabor_cell3(float3 cell, float3 position, float frequency, float isotropy, float3 base_orientation) {
  float2 noise = float2(0.0, 0.0);
  [loop] for (int i = 0; i < 8; i++) {
    float s = float(i * 3);
    float4 seed_orientation = float4(cell, s);
    float4 seed_center = float4(cell, s + 1.0);
    float4 seed_weight = float4(cell, s + 2.0);
    float3 orientation = gabor_orientation3(base_orientation, isotropy, seed_orientation);
    float3 kernel_center = hash_float4_to_float3(seed_center);
    float3 p = position - kernel_center;
    if (dot(p, p) >= 1.0) {
      continue;
    }
    float weight = (hash_float4_to_float(seed_weight) < 0.5) ? -1.0 : 1.0;
    noise += weight * gabor_kernel3(p, frequency, orientation);
  }
  return noise;
}
float2 gabor_noise3(float3 co, float frequency, float isotropy, float3 base_orientation) {
  float3 cp = floor(co);
  float3 lp = co - cp;
  float2 sum = float2(0.0, 0.0);
  [loop] for (int k = -1; k <= 1; k++) {
    [loop] for (int j = -1; j <= 1; j++) {
      [loop] for (int i = -1; i <= 1; i++) {
        float3 o = float3(float(i), float(j), float(k));
        sum += gabor_cell3(cp + o, lp - o, frequency, isotropy, base_orientation);
      }
    }
  }
  return sum;
}
float3 tex_gabor(float3 co, float scale, float frequency, float anisotropy, float orientation2, float3 orientation3, int dims) {
  float3 sco = co * scale;
  float isotropy = 1.0 - clamp(anisotropy, 0.0, 1.0);
  float freq = max(0.001, frequency);
  float2 phasor;
  float sd;
  if (dims == 2) {
    phasor = gabor_noise2(sco.xy, freq, isotropy, orientation2);
    sd = 1.0;
  }
  else {
    // A zero orientation stays zero, as in Blender: with anisotropy 1 every impulse then keeps
    // phase 0, and below 1 the angles start from inclination pi/2 and azimuth 0.
    float3 direction = (dot(orientation3, orientation3) != 0.0) ? normalize(orientation3) : orientation3;
    phasor = gabor_noise3(sco, freq, isotropy, direction);
    sd = sqrt(8.0 * 0.5 * 1.0 / (4.0 * 1.41421356237309504880));
  }
  float nf = 6.0 * sd;
  float value = (phasor.y / nf) * 0.5 + 0.5;
  float angle = compatible_atan2(phasor.y, phasor.x);
  float phase = (angle + 3.14159265358979323846) / (2.0 * 3.14159265358979323846);
  float intensity = length(phasor) / nf;
  return float3(value, phase, intensity);
}
)");
}

}  // namespace corvane_shader_funcs
