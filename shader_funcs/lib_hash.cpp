// Deterministic hashes: the lookup3 word hash over uint, float hashes over the bit patterns of
// the coordinates, and PCG integer-vector hashes for Voronoi cells. All table- and branch-free.
#include "shader_funcs/registry.hpp"

namespace corvane_shader_funcs {

// Each registration names the snippets its body calls.
void register_hashes(Lib& L) {
  // Every call passes a constant k from 4 to 25, so both shift counts stay below 32.
  lib(L, "rot", {}, R"(
uint rot(uint x, uint k) {
  return (x << k) | (x >> (32u - k));
}
)");
  // One lookup3 mixing round over three words in place; only hash_uint4 needs it, to absorb its
  // first three keys before adding the fourth to a.
  lib(L, "jmix", {"rot"}, R"(
void jmix(inout uint a, inout uint b, inout uint c) {
  a -= c; a ^= rot(c, 4u); c += b;
  b -= a; b ^= rot(a, 6u); a += c;
  c -= b; c ^= rot(b, 8u); b += a;
  a -= c; a ^= rot(c, 16u); c += b;
  b -= a; b ^= rot(a, 19u); a += c;
  c -= b; c ^= rot(b, 4u); b += a;
}
)");
  // Final avalanche; callers keep only c.
  lib(L, "jfinal", {"rot"}, R"(
void jfinal(inout uint a, inout uint b, inout uint c) {
  c ^= b; c -= rot(b, 14u);
  a ^= c; a -= rot(c, 11u);
  b ^= a; b -= rot(a, 25u);
  c ^= b; c -= rot(b, 16u);
  a ^= c; a -= rot(c, 4u);
  b ^= a; b -= rot(a, 14u);
  c ^= b; c -= rot(b, 24u);
}
)");
  // The start state is 0xdeadbeef + (key words << 2) + 13, so the one- to three-word hashes begin
  // differently even for equal keys. Up to three keys fit straight into a, b and c with no mixing
  // round.
  lib(L, "hash_uint", {"jfinal"}, R"(
uint hash_uint(uint kx) {
  uint a = 0xdeadbeefu + (1u << 2u) + 13u;
  uint b = a;
  uint c = a;
  a += kx;
  jfinal(a, b, c);
  return c;
}
)");
  lib(L, "hash_uint2", {"jfinal"}, R"(
uint hash_uint2(uint kx, uint ky) {
  uint a = 0xdeadbeefu + (2u << 2u) + 13u;
  uint b = a;
  uint c = a;
  b += ky;
  a += kx;
  jfinal(a, b, c);
  return c;
}
)");
  lib(L, "hash_uint3", {"jfinal"}, R"(
uint hash_uint3(uint kx, uint ky, uint kz) {
  uint a = 0xdeadbeefu + (3u << 2u) + 13u;
  uint b = a;
  uint c = a;
  c += kz;
  b += ky;
  a += kx;
  jfinal(a, b, c);
  return c;
}
)");
  lib(L, "hash_uint4", {"jfinal", "jmix"}, R"(
uint hash_uint4(uint kx, uint ky, uint kz, uint kw) {
  uint a = 0xdeadbeefu + (4u << 2u) + 13u;
  uint b = a;
  uint c = a;
  a += kx;
  b += ky;
  c += kz;
  jmix(a, b, c);
  a += kw;
  jfinal(a, b, c);
  return c;
}
)");
  // Scales by 2^-32: 0 gives 0, and the largest values round to exactly 1.0 in float, so the range
  // is [0, 1].
  lib(L, "uint_to_float_incl", {}, R"(
float uint_to_float_incl(uint n) {
  return float(n) * (1.0 / 4294967296.0);
}
)");
  // asuint hashes the bit pattern, so 0.0 and -0.0 give different results.
  lib(L, "hash_float_to_float", {"hash_uint", "uint_to_float_incl"}, R"(
float hash_float_to_float(float k) {
  uint h = hash_uint(asuint(k));
  return uint_to_float_incl(h);
}
)");
  lib(L, "hash_float2_to_float", {"hash_uint2", "uint_to_float_incl"}, R"(
float hash_float2_to_float(float2 k) {
  uint h = hash_uint2(asuint(k.x), asuint(k.y));
  return uint_to_float_incl(h);
}
)");
  lib(L, "hash_float3_to_float", {"hash_uint3", "uint_to_float_incl"}, R"(
float hash_float3_to_float(float3 k) {
  uint h = hash_uint3(asuint(k.x), asuint(k.y), asuint(k.z));
  return uint_to_float_incl(h);
}
)");
  lib(L, "hash_float4_to_float", {"hash_uint4", "uint_to_float_incl"}, R"(
float hash_float4_to_float(float4 k) {
  uint h = hash_uint4(asuint(k.x), asuint(k.y), asuint(k.z), asuint(k.w));
  return uint_to_float_incl(h);
}
)");
  // The three components hash k with nothing, 1 and 2 appended, so they differ for the same k.
  lib(L, "hash_float_to_float3", {"hash_float_to_float", "hash_float2_to_float"}, R"(
float3 hash_float_to_float3(float k) {
  float2 k1 = float2(k, 1.0);
  float2 k2 = float2(k, 2.0);
  return float3(hash_float_to_float(k), hash_float2_to_float(k1), hash_float2_to_float(k2));
}
)");
  lib(L, "hash_float2_to_float3", {"hash_float2_to_float", "hash_float3_to_float"}, R"(
float3 hash_float2_to_float3(float2 k) {
  float3 k1 = float3(k.x, k.y, 1.0);
  float3 k2 = float3(k.x, k.y, 2.0);
  return float3(hash_float2_to_float(k), hash_float3_to_float(k1), hash_float3_to_float(k2));
}
)");
  lib(L, "hash_float3_to_float3", {"hash_float3_to_float", "hash_float4_to_float"}, R"(
float3 hash_float3_to_float3(float3 k) {
  float4 k1 = float4(k, 1.0);
  float4 k2 = float4(k, 2.0);
  return float3(hash_float3_to_float(k), hash_float4_to_float(k1), hash_float4_to_float(k2));
}
)");
  // With all four words in use, the second and third components hash swizzled copies of k instead
  // of appending a constant.
  lib(L, "hash_float4_to_float3", {"hash_float4_to_float"}, R"(
float3 hash_float4_to_float3(float4 k) {
  float4 k1 = k.zxwy;
  float4 k2 = k.wzyx;
  return float3(hash_float4_to_float(k), hash_float4_to_float(k1), hash_float4_to_float(k2));
}
)");
  // Wrapping int arithmetic, an xor that folds the high half into the low, and a final mask that
  // clears the sign bit, so results lie in 0 to 2^31 - 1.
  lib(L, "hash_pcg2d_i", {}, R"(
int2 hash_pcg2d_i(int2 v) {
  v = v * 1664525 + 1013904223;
  v.x += v.y * 1664525;
  v.y += v.x * 1664525;
  v = v ^ (v >> 16);
  v.x += v.y * 1664525;
  v.y += v.x * 1664525;
  return v & 0x7FFFFFFF;
}
)");
  lib(L, "hash_pcg3d_i", {}, R"(
int3 hash_pcg3d_i(int3 v) {
  v = v * 1664525 + 1013904223;
  v.x += v.y * v.z;
  v.y += v.z * v.x;
  v.z += v.x * v.y;
  v = v ^ (v >> 16);
  v.x += v.y * v.z;
  v.y += v.z * v.x;
  v.z += v.x * v.y;
  return v & 0x7FFFFFFF;
}
)");
  lib(L, "hash_pcg4d_i", {}, R"(
int4 hash_pcg4d_i(int4 v) {
  v = v * 1664525 + 1013904223;
  v.x += v.y * v.w;
  v.y += v.z * v.x;
  v.z += v.x * v.y;
  v.w += v.y * v.z;
  v = v ^ (v >> 16);
  v.x += v.y * v.w;
  v.y += v.z * v.x;
  v.z += v.x * v.y;
  v.w += v.y * v.z;
  return v & 0x7FFFFFFF;
}
)");
  // Divides the 31-bit result by 2^31, giving [0, 1] once float rounding of the top values is
  // counted.
  lib(L, "hash_int2_to_float2", {"hash_pcg2d_i"}, R"(
float2 hash_int2_to_float2(int2 k) {
  return float2(hash_pcg2d_i(k)) * (1.0 / 2147483648.0);
}
)");
  lib(L, "hash_int3_to_float3", {"hash_pcg3d_i"}, R"(
float3 hash_int3_to_float3(int3 k) {
  return float3(hash_pcg3d_i(k)) * (1.0 / 2147483648.0);
}
)");
  lib(L, "hash_int4_to_float4", {"hash_pcg4d_i"}, R"(
float4 hash_int4_to_float4(int4 k) {
  return float4(hash_pcg4d_i(k)) * (1.0 / 2147483648.0);
}
)");
  // Pads with z = 0, so this equals the 3-D hash of the same cell in the z = 0 layer.
  lib(L, "hash_int2_to_float3", {"hash_int3_to_float3"}, R"(
float3 hash_int2_to_float3(int2 k) {
  int3 k3 = int3(k.x, k.y, 0);
  return hash_int3_to_float3(k3);
}
)");
  // Uses the 4-D hash and drops w.
  lib(L, "hash_int4_to_float3", {"hash_int4_to_float4"}, R"(
float3 hash_int4_to_float3(int4 k) {
  return hash_int4_to_float4(k).xyz;
}
)");
}

// Registered just before the Gabor snippet, which is their only user.
void register_hashes_late(Lib& L) {
  // The second component hashes the rotated key k.zxy rather than an extended one;
  // hash_float4_to_float2 does the same with k.zxwy.
  lib(L, "hash_float3_to_float2", {"hash_float3_to_float"}, R"(
float2 hash_float3_to_float2(float3 k) {
  float3 k1 = k.zxy;
  return float2(hash_float3_to_float(k), hash_float3_to_float(k1));
}
)");
  lib(L, "hash_float4_to_float2", {"hash_float4_to_float"}, R"(
float2 hash_float4_to_float2(float4 k) {
  float4 k1 = k.zxwy;
  return float2(hash_float4_to_float(k), hash_float4_to_float(k1));
}
)");
}

}  // namespace corvane_shader_funcs
