// The pattern functions of the Gradient, Checker, Brick, Magic and Wave Texture nodes.
#include "shader_funcs/registry.hpp"

namespace corvane_shader_funcs {

void register_patterns(Lib& L) {
  // Any type outside 0 to 6 gives 0. Type 2 eases the clamped x as 3r² - 2r³, so x = 0.5 gives
  // 0.5. Type 6 maps the angle in the xy plane to [0, 1]: the point (1, 0) gives 0.5 and (-1, 0)
  // gives 1. Types 4 and 5 fall from just under 1 at the centre to 0 at radius 0.999999; type 5
  // squares the result.
  lib(L, "tex_gradient", {"compatible_atan2"}, R"(
float tex_gradient(float3 p, int type) {
  float x = p.x;
  float y = p.y;
  if (type == 0) {
    return x;
  }
  if (type == 1) {
    float r = max(x, 0.0);
    return r * r;
  }
  if (type == 2) {
    float r = clamp(x, 0.0, 1.0);
    float t = r * r;
    return 3.0 * t - 2.0 * t * r;
  }
  if (type == 3) {
    return (x + y) * 0.5;
  }
  if (type == 6) {
    return compatible_atan2(y, x) / 6.28318530717958647692 + 0.5;
  }
  if (type == 4 || type == 5) {
    float r = max(0.999999 - length(p), 0.0);
    return (type == 5) ? r * r : r;
  }
  return 0.0;
}
)");
  // abs gives cells -1 and 1 the same parity, so % never sees a negative value. Cell (0, 0, 0) has
  // matching x and y parities but an even z, giving 0; cell (1, 0, 0) gives 1.
  lib(L, "tex_checker", {}, R"(
float tex_checker(float3 p) {
  p = (p + 0.000001) * 0.999999;
  int xi = abs(int(floor(p.x)));
  int yi = abs(int(floor(p.y)));
  int zi = abs(int(floor(p.z)));
  return ((xi % 2 == yi % 2) == (zi % 2 != 0)) ? 1.0 : 0.0;
}
)");
  // nn is masked to 31 bits and divided by 2^30, giving [0, 2). The factor 0.5 brings this to [0,
  // 1).
  lib(L, "brick_noise", {}, R"(
float brick_noise(uint n) {
  n = (n + 1013u) & 0x7fffffffu;
  n = (n >> 13u) ^ n;
  uint nn = (n * (n * n * 60493u + 19990303u) + 1376312589u) & 0x7fffffffu;
  return 0.5 * (float(nn) / 1073741824.0);
}
)");
  // Offset and squash apply only when both frequencies are non-zero, which keeps % away from a
  // zero divisor. A squash frequency of 2 squashes rows 0, 2, 4 and so on. The seed packs the row
  // into the high bits and the brick's low 16 bits below it. With size 0.02, distance 0.01 and
  // smooth 1, the mortar is smoothstepf(0.5) = 0.5.
  lib(L, "tex_brick", {"brick_noise", "smoothstepf"}, R"(
float2 tex_brick(float3 p, float mortar_size, float mortar_smooth, float bias, float brick_width, float row_height, float offset_amount, int offset_frequency, float squash_amount, int squash_frequency) {
  // A zero row height or brick width (a squash of 0 gives one) makes the row or brick number
  // infinite or NaN, whose conversion to int the shading languages leave undefined. Number 0 keeps
  // the coordinate as it is, so the distance to the zero-sized brick's edge is at most 0 and the
  // point lies in the mortar, as Blender shows it.
  int rownum = 0;
  if (row_height != 0.0) {
    rownum = int(floor(p.y / row_height));
  }
  float offset = 0.0;
  if (offset_frequency != 0 && squash_frequency != 0) {
    if (rownum % squash_frequency == 0) {
      brick_width *= squash_amount;
    }
    if (rownum % offset_frequency == 0) {
      offset = brick_width * offset_amount;
    }
  }
  int bricknum = 0;
  if (brick_width != 0.0) {
    bricknum = int(floor((p.x + offset) / brick_width));
  }
  float x = (p.x + offset) - brick_width * float(bricknum);
  float y = p.y - row_height * float(rownum);
  uint seed = uint((rownum << 16) + (bricknum & 0xFFFF));
  float tint = saturate(brick_noise(seed) + bias);
  float min_dist = min(min(x, y), min(brick_width - x, row_height - y));
  float mortar;
  if (min_dist >= mortar_size) {
    mortar = 0.0;
  }
  else if (mortar_smooth == 0.0) {
    mortar = 1.0;
  }
  else {
    mortar = smoothstepf((1.0 - min_dist / mortar_size) / mortar_smooth);
  }
  return float2(tint, mortar);
}
)");
  // Either remainder convention gives the same output here. The two differ by multiples of 2π, and
  // each angle sum is scaled by 5 before sin or cos. Each step of n adds one nested stage up to
  // 10, so any larger n behaves like 10.
  lib(L, "tex_magic", {}, R"(
float3 tex_magic(float3 p, float scale, int n, float distortion) {
  float px = fmod(p.x * scale, 6.28318530717958647692);
  float py = fmod(p.y * scale, 6.28318530717958647692);
  float pz = fmod(p.z * scale, 6.28318530717958647692);
  float x = sin((px + py + pz) * 5.0);
  float y = cos((-px + py - pz) * 5.0);
  float z = -cos((-px - py + pz) * 5.0);
  if (n > 0) {
    x *= distortion;
    y *= distortion;
    z *= distortion;
    y = -cos(x - y + z);
    y *= distortion;
    if (n > 1) {
      x = cos(x - y - z);
      x *= distortion;
      if (n > 2) {
        z = sin(-x - y - z);
        z *= distortion;
        if (n > 3) {
          x = -cos(-x + y - z);
          x *= distortion;
          if (n > 4) {
            y = -sin(-x + y + z);
            y *= distortion;
            if (n > 5) {
              y = -cos(-x + y + z);
              y *= distortion;
              if (n > 6) {
                x = cos(x + y + z);
                x *= distortion;
                if (n > 7) {
                  z = sin(x + y - z);
                  z *= distortion;
                  if (n > 8) {
                    x = -cos(-x - y + z);
                    x *= distortion;
                    if (n > 9) {
                      y = -sin(x - y + z);
                      y *= distortion;
                    }
                  }
                }
              }
            }
          }
        }
      }
    }
  }
  if (distortion != 0.0) {
    float d2 = distortion * 2.0;
    x /= d2;
    y /= d2;
    z /= d2;
  }
  return float3(0.5 - x, 0.5 - y, 0.5 - z);
}
)");
  // Bands use one axis, or the diagonal sum at half the rate for other directions. Rings zero one
  // axis so the distance is measured around it; any other direction keeps the full spherical
  // distance. Profile 0 is a sine that is 0 at n = 0, profile 1 a saw and any other a triangle,
  // where m = 0.25 gives 0.5.
  lib(L, "tex_wave", {"noise_fbm3"}, R"(
float tex_wave(int type, int bands_dir, int rings_dir, int profile, float3 p, float distortion, float detail, float dscale, float droughness, float phase) {
  p = (p + 0.000001) * 0.999999;
  // Detail counts octaves of the distortion noise: capped as the node's own range is, so a huge
  // parameter cannot keep the GPU in the loop.
  detail = clamp(detail, 0.0, 15.0);
  float n;
  if (type == 0) {
    if (bands_dir == 0) {
      n = p.x * 20.0;
    }
    else if (bands_dir == 1) {
      n = p.y * 20.0;
    }
    else if (bands_dir == 2) {
      n = p.z * 20.0;
    }
    else {
      n = (p.x + p.y + p.z) * 10.0;
    }
  }
  else {
    float3 rp = p;
    if (rings_dir == 0) {
      rp *= float3(0.0, 1.0, 1.0);
    }
    else if (rings_dir == 1) {
      rp *= float3(1.0, 0.0, 1.0);
    }
    else if (rings_dir == 2) {
      rp *= float3(1.0, 1.0, 0.0);
    }
    n = length(rp) * 20.0;
  }
  n += phase;
  if (distortion != 0.0) {
    n += distortion * (noise_fbm3(p * dscale, detail, droughness, 2.0, 1.0) * 2.0 - 1.0);
  }
  if (profile == 0) {
    return 0.5 + 0.5 * sin(n - 1.57079632679489661923);
  }
  float m = n / 6.28318530717958647692;
  if (profile == 1) {
    return m - floor(m);
  }
  return abs(m - floor(m + 0.5)) * 2.0;
}
)");
}

}  // namespace corvane_shader_funcs
