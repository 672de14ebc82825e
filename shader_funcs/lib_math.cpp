// Arithmetic that must not fail on a zero divisor, a negative base or a zero vector, the Math
// node's wrap and ping-pong, smooth steps, object/world conversions, facing, dithered coverage
// and the pixel footprint used by bump mapping.
#include "shader_funcs/registry.hpp"

namespace corvane_shader_funcs {

// Where the sign of a remainder matters it is written out as a - b * trunc(a / b): HLSL's fmod
// truncates, but glslang's HLSL front end (our test compiler) lowers it to a floored remainder.
void register_math(Lib& L) {
  // Returns 0 instead of dividing by zero, so safe_divide(3, 0) is 0. The list after each name
  // holds the functions its source calls.
  lib(L, "safe_divide", {}, R"(
float safe_divide(float a, float b) {
  return (b != 0.0) ? a / b : 0.0;
}
)");
  lib(L, "safe_divide3", {"safe_divide"}, R"(
float3 safe_divide3(float3 a, float3 b) {
  return float3(safe_divide(a.x, b.x), safe_divide(a.y, b.y), safe_divide(a.z, b.z));
}
)");
  // A negative base is raised by its magnitude, and the sign is kept unless -y is a whole multiple
  // of 2: (-2, 3) gives -8 and (-2, 2) gives 4. The evenness test only compares the remainder with
  // zero, which truncating and floored fmod agree on. y = 0 gives 1 even for a zero base. A zero
  // base with any other exponent, negative ones included, gives 0.
  lib(L, "compatible_powf", {}, R"(
float compatible_powf(float x, float y) {
  if (y == 0.0) {
    return 1.0;
  }
  if (x == 0.0) {
    return 0.0;
  }
  if (x < 0.0) {
    if (fmod(-y, 2.0) == 0.0) {
      return pow(-x, y);
    }
    return -pow(-x, y);
  }
  return pow(x, y);
}
)");
  // A negative base with a fractional exponent has no real result, so it yields 0. safe_powf(-2,
  // 0.5) is 0, while safe_powf(-2, 3) passes through as -8.
  lib(L, "safe_powf", {"compatible_powf"}, R"(
float safe_powf(float a, float b) {
  if (a < 0.0 && b != float(int(b))) {
    return 0.0;
  }
  return compatible_powf(a, b);
}
)");
  lib(L, "safe_pow3", {"safe_powf"}, R"(
float3 safe_pow3(float3 a, float3 b) {
  return float3(safe_powf(a.x, b.x), safe_powf(a.y, b.y), safe_powf(a.z, b.z));
}
)");
  lib(L, "safe_logf", {"safe_divide"}, R"(
float safe_logf(float a, float b) {
  if (a <= 0.0 || b <= 0.0) {
    return 0.0;
  }
  return safe_divide(log(a), log(b));
}
)");
  lib(L, "safe_sqrtf", {}, R"(
float safe_sqrtf(float f) {
  return sqrt(max(f, 0.0));
}
)");
  lib(L, "inversesqrtf", {}, R"(
float inversesqrtf(float f) {
  return (f > 0.0) ? 1.0 / sqrt(f) : 0.0;
}
)");
  // The truncated remainder takes the sign of a. For a = -7 and b = 3: -7 - 3 * trunc(-2.33) = -7
  // + 6 = -1.
  lib(L, "safe_modulo", {}, R"(
float safe_modulo(float a, float b) {
  return (b != 0.0) ? a - b * trunc(a / b) : 0.0;
}
)");
  // The floored remainder takes the sign of b. For a = -7 and b = 3: -7 - floor(-2.33) * 3 = -7 +
  // 9 = 2.
  lib(L, "safe_floored_modulo", {}, R"(
float safe_floored_modulo(float a, float b) {
  return (b != 0.0) ? a - floor(a / b) * b : 0.0;
}
)");
  // Subtracts whole ranges: value 5.5 with vmax 2 and vmin 0 gives 5.5 - 2 * floor(2.75) = 1.5. An
  // empty range returns vmin. Swapped bounds still land between them: vmax 0 and vmin 2 also give
  // 1.5.
  lib(L, "wrapf", {}, R"(
float wrapf(float value, float vmax, float vmin) {
  float range = vmax - vmin;
  return (range != 0.0) ? value - range * floor((value - vmin) / range) : vmin;
}
)");
  // Bounces a between 0 and b with period 2b. For a = 3 and b = 2: frac(0.25) * 4 - 2 = -1, so the
  // result is 1, one unit down from the peak at 2.
  lib(L, "pingpongf", {}, R"(
float pingpongf(float a, float b) {
  return (b != 0.0) ? abs(frac((a - b) / (b * 2.0)) * b * 2.0 - b) : 0.0;
}
)");
  lib(L, "compatible_atan2", {}, R"(
float compatible_atan2(float y, float x) {
  if (x == 0.0 && y == 0.0) {
    return 0.0;
  }
  return atan2(y, x);
}
)");
  lib(L, "compatible_signf", {}, R"(
float compatible_signf(float f) {
  if (f == 0.0) {
    return 0.0;
  }
  return (f < 0.0) ? -1.0 : 1.0;
}
)");
  // Inputs within k of each other are pulled below min(a, b) by up to k / 6. Farther apart, or
  // with a negative k, h is 0 and the plain minimum returns. For a = b = 1 and k = 0.6: h = 1,
  // giving 1 - 0.1 = 0.9.
  lib(L, "smoothminf", {}, R"(
float smoothminf(float a, float b, float k) {
  if (k != 0.0) {
    float h = max(k - abs(a - b), 0.0) / k;
    return min(a, b) - h * h * h * k * (1.0 / 6.0);
  }
  return min(a, b);
}
)");
  // The division is reached only when edge0 <= x < edge1, so equal or reversed edges never divide
  // by zero. Reversed edges give a hard step at edge0. For edges 0 and 2 with x = 0.5: t = 0.25,
  // giving 2.5 * 0.0625 = 0.15625.
  lib(L, "smoothstepc", {}, R"(
float smoothstepc(float edge0, float edge1, float x) {
  if (x < edge0) {
    return 0.0;
  }
  if (x >= edge1) {
    return 1.0;
  }
  float t = (x - edge0) / (edge1 - edge0);
  return (3.0 - 2.0 * t) * (t * t);
}
)");
  lib(L, "smoothstepf", {}, R"(
float smoothstepf(float f) {
  if (f <= 0.0) {
    return 0.0;
  }
  if (f >= 1.0) {
    return 1.0;
  }
  float ff = f * f;
  return 3.0 * ff - 2.0 * ff * f;
}
)");
  lib(L, "smootherstep", {"safe_divide"}, R"(
float smootherstep(float edge0, float edge1, float x) {
  float xc = clamp(safe_divide(x - edge0, edge1 - edge0), 0.0, 1.0);
  return xc * xc * xc * (xc * (xc * 6.0 - 15.0) + 10.0);
}
)");
  lib(L, "safe_normalize", {}, R"(
float3 safe_normalize(float3 a) {
  float t = length(a);
  return (t != 0.0) ? a * (1.0 / t) : a;
}
)");
  lib(L, "n_obj_to_world", {}, R"(
float3 n_obj_to_world(float3 v, float3 a, float3 b, float3 c) {
  return normalize(v.x * a / dot(a, a) + v.y * b / dot(b, b) + v.z * c / dot(c, c));
}
)");
  lib(L, "dir_world_to_obj", {}, R"(
float3 dir_world_to_obj(float3 v, float3 a, float3 b, float3 c) {
  return float3(dot(v, a) / dot(a, a), dot(v, b) / dot(b, b), dot(v, c) / dot(c, c));
}
)");
  lib(L, "rot_to_obj", {}, R"(
float3 rot_to_obj(float3 v, float3 a, float3 b, float3 c) {
  return float3(dot(v, a) / length(a), dot(v, b) / length(b), dot(v, c) / length(c));
}
)");
  lib(L, "facing_normal", {}, R"(
float3 facing_normal(float3 n, float3 i) {
  return (dot(n, i) < 0.0) ? -n : n;
}
)");
  // frac keeps n in [0, 1), so the result runs from -0.5 to just under 1.5. The frame term repeats
  // every 64 frames.
  lib(L, "dither_coverage", {}, R"(
float dither_coverage(float a, float2 p, float frame) {
  float2 q = floor(p) + 5.588238 * fmod(frame, 64.0);
  float n = frac(52.9829189 * frac(dot(q, float2(0.06711056, 0.00583715))));
  return saturate(a) + n - 0.5;
}
)");
  // The first vector is perpendicular to any N, but it is zero when all three components match.
  // For N = (s, s, s) the second form gives (0, 2s, -2s), also perpendicular.
  lib(L, "make_orthonormals_a", {}, R"(
float3 make_orthonormals_a(float3 N) {
  float3 a;
  if (N.x != N.y || N.x != N.z) {
    a = float3(N.z - N.y, N.x - N.z, N.y - N.x);
  }
  else {
    a = float3(N.z - N.y, N.x + N.z, -N.y - N.x);
  }
  return normalize(a);
}
)");
  // Dividing by v.z puts the point on the plane z = 1, where one pixel spans 2 tanfov / vsize;
  // tanfov.x = 1 over 1000 pixels gives 0.002. The mean direction change is scaled by length(v) to
  // give a size at the point.
  lib(L, "bump_dp", {}, R"(
float bump_dp(float3 v, float2 tanfov, float2 vsize) {
  float3 d = v / v.z;
  float3 dn = normalize(d);
  float3 ddx = normalize(d + float3(2.0 * tanfov.x / vsize.x, 0.0, 0.0)) - dn;
  float3 ddy = normalize(d + float3(0.0, 2.0 * tanfov.y / vsize.y, 0.0)) - dn;
  return length(v) * 0.5 * (length(ddx) + length(ddy));
}
)");
  lib(L, "safe_fmod3", {}, R"(
float3 safe_fmod3(float3 a, float3 b) {
  return float3((b.x != 0.0) ? a.x - b.x * trunc(a.x / b.x) : 0.0,
                (b.y != 0.0) ? a.y - b.y * trunc(a.y / b.y) : 0.0,
                (b.z != 0.0) ? a.z - b.z * trunc(a.z / b.z) : 0.0);
}
)");
  lib(L, "safe_floored_fmod3", {}, R"(
float3 safe_floored_fmod3(float3 a, float3 b) {
  return float3((b.x != 0.0) ? a.x - floor(a.x / b.x) * b.x : 0.0,
                (b.y != 0.0) ? a.y - floor(a.y / b.y) * b.y : 0.0,
                (b.z != 0.0) ? a.z - floor(a.z / b.z) * b.z : 0.0);
}
)");
  lib(L, "wrap3", {"safe_floored_fmod3"}, R"(
float3 wrap3(float3 value, float3 vmax, float3 vmin) {
  return safe_floored_fmod3(value - vmin, vmax - vmin) + vmin;
}
)");
  lib(L, "compatible_sign3", {"compatible_signf"}, R"(
float3 compatible_sign3(float3 v) {
  return float3(compatible_signf(v.x), compatible_signf(v.y), compatible_signf(v.z));
}
)");
  lib(L, "project3", {}, R"(
float3 project3(float3 v, float3 v_proj) {
  float len_squared = dot(v_proj, v_proj);
  if (len_squared == 0.0) {
    return float3(0.0, 0.0, 0.0);
  }
  return (dot(v, v_proj) / len_squared) * v_proj;
}
)");
  // A negative k means no refracted direction exists, and zero is returned. With eta = 1 and ni <
  // 0, sqrt(k) is -ni, so the incident passes straight through.
  lib(L, "refract3", {}, R"(
float3 refract3(float3 incident, float3 normal, float eta) {
  float ni = dot(normal, incident);
  float k = 1.0 - eta * eta * (1.0 - ni * ni);
  if (k < 0.0) {
    return float3(0.0, 0.0, 0.0);
  }
  return eta * incident - (eta * ni + sqrt(k)) * normal;
}
)");
  lib(L, "faceforward3", {}, R"(
float3 faceforward3(float3 v, float3 i, float3 r) {
  return (dot(r, i) < 0.0) ? v : -v;
}
)");
  lib(L, "reflect3", {}, R"(
float3 reflect3(float3 i, float3 n) {
  return i - 2.0 * n * dot(i, n);
}
)");
  // Writes the floor to i and returns the fraction in [0, 1). For x = -1.25, i is -2 and the
  // result is 0.75.
  lib(L, "floorfrac", {}, R"(
float floorfrac(float x, out int i) {
  float f = floor(x);
  i = int(f);
  return x - f;
}
)");
}

}  // namespace corvane_shader_funcs
