// Mapping and Vector Rotate helpers, sphere/tube projections, box-projection weights,
// environment lookups, and the texel fetch with wrapping, alpha association and sRGB decoding
// on which the generated image lookups build (images arrive without a sampler).
#include "shader_funcs/registry.hpp"

namespace corvane_shader_funcs {

void register_rotation(Lib& L) {
  // Builds Rz * Ry * Rx for use as mul(R, v): e = (0, 0, pi/2) maps (1, 0, 0) to (0, 1, 0).
  lib(L, "euler_to_mat", {}, R"(
float3x3 euler_to_mat(float3 e) {
  float cx = cos(e.x);
  float cy = cos(e.y);
  float cz = cos(e.z);
  float sx = sin(e.x);
  float sy = sin(e.y);
  float sz = sin(e.z);
  return float3x3(cy * cz, sy * sx * cz - cx * sz, sy * cx * cz + sx * sz,
                  cy * sz, sy * sx * sz + cx * cz, sy * cx * sz - sx * cz,
                  -sy, cy * sx, cy * cx);
}
)");
  // Type 0 scales, rotates, then translates; type 1 undoes that in reverse order, with mul(v, R)
  // applying the inverse rotation. Type 3 divides by scale before rotating and renormalises, as
  // normals transform. Unknown types give zero.
  lib(L, "mapping", {"euler_to_mat", "safe_divide3", "safe_normalize"}, R"(
float3 mapping(int type, float3 v, float3 loc, float3 rot, float3 scale) {
  float3x3 R = euler_to_mat(rot);
  if (type == 0) {
    return mul(R, v * scale) + loc;
  }
  if (type == 1) {
    float3 q = mul(v - loc, R);
    return safe_divide3(q, scale);
  }
  if (type == 2) {
    return mul(R, v * scale);
  }
  if (type == 3) {
    float3 q = safe_divide3(v, scale);
    float3 n = mul(R, q);
    return safe_normalize(n);
  }
  return float3(0.0, 0.0, 0.0);
}
)");
  // The axis must be unit length, which vector_rotate ensures.
  lib(L, "rotate_around_axis", {}, R"(
float3 rotate_around_axis(float3 p, float3 axis, float angle) {
  float c = cos(angle);
  float s = sin(angle);
  float t = 1.0 - c;
  float3 r;
  r.x = (c + t * axis.x * axis.x) * p.x + (t * axis.x * axis.y - axis.z * s) * p.y + (t * axis.x * axis.z + axis.y * s) * p.z;
  r.y = (t * axis.x * axis.y + axis.z * s) * p.x + (c + t * axis.y * axis.y) * p.y + (t * axis.y * axis.z - axis.x * s) * p.z;
  r.z = (t * axis.x * axis.z - axis.y * s) * p.x + (t * axis.y * axis.z + axis.x * s) * p.y + (c + t * axis.z * axis.z) * p.z;
  return r;
}
)");
  // Rotates about center. Type 4 inverts with the transpose, and the other types negate the angle.
  // A zero custom axis returns v unchanged. Example: type 3 with angle pi/2 turns (1, 0, 0) into
  // (0, 1, 0).
  lib(L, "vector_rotate", {"euler_to_mat", "rotate_around_axis"}, R"(
float3 vector_rotate(int type, int invert, float3 v, float3 center, float3 axis, float angle, float3 rot) {
  if (type == 4) {
    float3x3 R = euler_to_mat(rot);
    if (invert != 0) {
      return mul(v - center, R) + center;
    }
    return mul(R, v - center) + center;
  }
  float3 a;
  if (type == 1) {
    a = float3(1.0, 0.0, 0.0);
  }
  else if (type == 2) {
    a = float3(0.0, 1.0, 0.0);
  }
  else if (type == 3) {
    a = float3(0.0, 0.0, 1.0);
  }
  else {
    float len = length(axis);
    if (len == 0.0) {
      return v;
    }
    a = axis / len;
  }
  float ang = (invert != 0) ? -angle : angle;
  return rotate_around_axis(v - center, a, ang) + center;
}
)");
}

void register_projections(Lib& L) {
  // On the Z axis u stays 0 instead of taking atan2(0, 0), so (0, 0, 1) gives (0, 1); the clamp
  // keeps acos defined.
  lib(L, "map_to_sphere", {}, R"(
float2 map_to_sphere(float3 co) {
  float l = length(co);
  if (l == 0.0) {
    return float2(0.0, 0.0);
  }
  float u = 0.0;
  if (co.x != 0.0 || co.y != 0.0) {
    u = 0.5 - atan2(co.x, co.y) * 0.15915494309189533577;
  }
  float v = 1.0 - acos(clamp(co.z / l, -1.0, 1.0)) * 0.31830988618379067154;
  return float2(u, v);
}
)");
  // (0, 1, z) gives u = 0.5, and v maps z from [-1, 1] to [0, 1].
  lib(L, "map_to_tube", {}, R"(
float2 map_to_tube(float3 co) {
  float r = sqrt(co.x * co.x + co.y * co.y);
  if (r == 0.0) {
    return float2(0.0, 0.0);
  }
  float u = (1.0 - atan2(co.x / r, co.y / r) / 3.14159265358979323846) * 0.5;
  float v = (co.z + 1.0) * 0.5;
  return float2(u, v);
}
)");
}

void register_environment(Lib& L) {
  // +X gives u = 0.5; v is 1 at +Z and 0 at -Z; a zero vector returns (0, 0).
  lib(L, "equirect_uv", {}, R"(
float2 equirect_uv(float3 d) {
  float l = length(d);
  if (l == 0.0) {
    return float2(0.0, 0.0);
  }
  float u = (atan2(d.y, d.x) - 3.14159265358979323846) / -6.28318530717958647692;
  float v = (acos(d.z / l) - 3.14159265358979323846) / -3.14159265358979323846;
  return float2(u, v);
}
)");
  // Example: (0, -1, 0) shifts to (0, -2, 0), so div = 2 and uv = (0.5, 0.5). For d.y of 1 or
  // more, div is 0 and the division is skipped.
  lib(L, "mirrorball_uv", {}, R"(
float2 mirrorball_uv(float3 d) {
  d.y -= 1.0;
  float div = 2.0 * sqrt(max(-0.5 * d.y, 0.0));
  if (div > 0.0) {
    d /= div;
  }
  return float2(0.5 * (d.x + 1.0), 0.5 * (d.z + 1.0));
}
)");
  // One face takes full weight when it beats both pairs by limit = (1 + blend) / 2; otherwise
  // blend mixes an edge pair or all three. Example: N = (1, 1, 0) with blend 0.5 gives limit 0.75
  // and weights (0.5, 0.5, 0).
  lib(L, "box_weights", {}, R"(
float3 box_weights(float3 N, float blend) {
  N = abs(N);
  N /= (N.x + N.y + N.z);
  float limit = 0.5 * (1.0 + blend);
  float3 w = float3(0.0, 0.0, 0.0);
  if (N.x > limit * (N.x + N.y) && N.x > limit * (N.x + N.z)) {
    w.x = 1.0;
  }
  else if (N.y > limit * (N.x + N.y) && N.y > limit * (N.y + N.z)) {
    w.y = 1.0;
  }
  else if (N.z > limit * (N.x + N.z) && N.z > limit * (N.y + N.z)) {
    w.z = 1.0;
  }
  else if (blend > 0.0) {
    if (N.z < (1.0 - limit) * (N.x + N.y)) {
      w.x = saturate((N.x / (N.x + N.y) - 0.5 * (1.0 - blend)) / blend);
      w.y = 1.0 - w.x;
    }
    else if (N.x < (1.0 - limit) * (N.y + N.z)) {
      w.y = saturate((N.y / (N.y + N.z) - 0.5 * (1.0 - blend)) / blend);
      w.z = 1.0 - w.y;
    }
    else if (N.y < (1.0 - limit) * (N.x + N.z)) {
      w.x = saturate((N.x / (N.x + N.z) - 0.5 * (1.0 - blend)) / blend);
      w.z = 1.0 - w.x;
    }
    else {
      w = ((2.0 - limit) * N + (limit - 1.0)) / (2.0 * limit - 1.0);
    }
  }
  else {
    w.x = 1.0;
  }
  return w;
}
)");
}

// Assoc 1 premultiplies in 8-bit integers, so colour 255 with alpha 128 gives 128 / 255; assoc 2
// multiplies in float.
void register_texel_fetch(Lib& L) {
  // Registered before texel_fetch, which it calls: registration order does not matter to resolve().
  lib(L, "texel_fetch_a", {"texel_fetch"}, R"(
float4 texel_fetch_a(Texture2D tex, int2 p, int2 size, int ext, int assoc) {
  float4 t = texel_fetch(tex, p, size, ext);
  if (assoc == 1) {
    uint3 c = uint3(round(saturate(t.rgb) * 255.0));
    uint a = uint(round(saturate(t.a) * 255.0));
    t.rgb = float3((c * a) / 255u) / 255.0;
  }
  else if (assoc == 2) {
    t.rgb *= t.a;
  }
  return t;
}
)");
  // Both pieces give about 0.00313 at the 0.04045 join, and negative inputs decode to 0.
  lib(L, "srgb_to_linear3", {}, R"(
float3 srgb_to_linear3(float3 c) {
  float3 r;
  [unroll] for (int k = 0; k < 3; k++) {
    if (c[k] < 0.04045) {
      r[k] = (c[k] < 0.0) ? 0.0 : c[k] / 12.92;
    }
    else {
      r[k] = pow((c[k] + 0.055) / 1.055, 2.4);
    }
  }
  return r;
}
)");
  // ext 0 repeats, 1 clamps, 2 gives transparent black outside, and other values mirror. The
  // double modulo keeps negative p in range because % keeps the sign of p, so size must be at
  // least 1. Mirror example, size 4: p = -1 gives m = 7 and p = 0.
  lib(L, "texel_fetch", {}, R"(
float4 texel_fetch(Texture2D tex, int2 p, int2 size, int ext) {
  if (ext == 0) {
    p = ((p % size) + size) % size;
  }
  else if (ext == 1) {
    p = clamp(p, int2(0, 0), size - 1);
  }
  else if (ext == 2) {
    if (p.x < 0 || p.y < 0 || p.x >= size.x || p.y >= size.y) {
      return float4(0.0, 0.0, 0.0, 0.0);
    }
  }
  else {
    int2 period = 2 * size;
    int2 m = ((p % period) + period) % period;
    p.x = (m.x >= size.x) ? period.x - 1 - m.x : m.x;
    p.y = (m.y >= size.y) ? period.y - 1 - m.y : m.y;
  }
  return tex.Load(int3(p, 0));
}
)");
}

}  // namespace corvane_shader_funcs
