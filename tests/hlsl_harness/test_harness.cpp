/*
 * Exercises the HLSL test harness: each test fills a Kernel with a body, named inputs and outputs
 * and an optional result type, then passes it with per-point values to run and reads the returned
 * Outputs by name. The tests check shader functions against reference numbers and how values are
 * spread over points: one value shared by all, defaults and an explicit count. They also check
 * that outputs start at zero and that textures load texel by texel. Mistakes, timeouts and the
 * driver's loop limit must surface as corvane::Error with a readable message rather than as wrong
 * numbers.
 */
#include "tests/hlsl_harness/harness.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace hlsl_harness;
using ::testing::HasSubstr;

namespace {

// Bob Jenkins' lookup3 over one to four words, with the initial value 0xdeadbeef + (n << 2) + 13.
const char* const kLookup3 = R"(
uint rot(uint x, uint k) { return (x << k) | (x >> (32 - k)); }
void jmix(inout uint a, inout uint b, inout uint c) {
  a -= c; a ^= rot(c, 4);  c += b;
  b -= a; b ^= rot(a, 6);  a += c;
  c -= b; c ^= rot(b, 8);  b += a;
  a -= c; a ^= rot(c, 16); c += b;
  b -= a; b ^= rot(a, 19); a += c;
  c -= b; c ^= rot(b, 4);  b += a;
}
void jfinal(inout uint a, inout uint b, inout uint c) {
  c ^= b; c -= rot(b, 14);
  a ^= c; a -= rot(c, 11);
  b ^= a; b -= rot(a, 25);
  c ^= b; c -= rot(b, 16);
  a ^= c; a -= rot(c, 4);
  b ^= a; b -= rot(a, 14);
  c ^= b; c -= rot(b, 24);
}
uint hash_uint(uint kx) { uint a = 0xdeadbf00u, b = a, c = a; a += kx; jfinal(a, b, c); return c; }
uint hash_uint2(uint kx, uint ky) { uint a = 0xdeadbf04u, b = a, c = a; b += ky; a += kx; jfinal(a, b, c); return c; }
uint hash_uint3(uint kx, uint ky, uint kz) {
  uint a = 0xdeadbf08u, b = a, c = a; c += kz; b += ky; a += kx; jfinal(a, b, c); return c;
}
uint hash_uint4(uint kx, uint ky, uint kz, uint kw) {
  uint a = 0xdeadbf0cu, b = a, c = a; a += kx; b += ky; c += kz; jmix(a, b, c); a += kw; jfinal(a, b, c); return c;
}
float hash_float_to_float(float k) { return float(hash_uint(asuint(k))) * (1.0 / 4294967296.0); }
int3 hash_pcg3d_i(int3 v) {
  v = v * 1664525 + 1013904223;
  v.x += v.y * v.z; v.y += v.z * v.x; v.z += v.x * v.y;
  v ^= v >> 16;
  v.x += v.y * v.z; v.y += v.z * v.x; v.z += v.x * v.y;
  return v & 0x7FFFFFFF;
}
)";

TEST(KnownFunctions, DotProductPerPointAndWithOneSharedValue) {
  Kernel k;
  k.body = "return dot(a, b);";
  k.inputs = {{"a", "float3"}, {"b", "float3"}};
  k.result = Type("float");
  // Nine floats for a float3 input make three points: (1,2,3)·(1,1,1) = 6, (4,5,6)·(2,0,-1) = 8 -
  // 6 = 2 and (-1,0.5,0)·(3,4,5) = -3 + 2 = -1.
  Outputs out = run(k, {{"a", floats({1, 2, 3, 4, 5, 6, -1, 0.5f, 0})}, {"b", floats({1, 1, 1, 2, 0, -1, 3, 4, 5})}});
  ASSERT_EQ(out.count, 3u);
  EXPECT_THAT(out.floats("return"), ::testing::ElementsAre(6.0f, 2.0f, -1.0f));
  // One value for b serves every point.
  out = run(k, {{"a", floats({1, 2, 3, 4, 5, 6})}, {"b", floats({0.5f, 0.25f, 2})}});
  // Here b has a single float3, so both points use it: (1,2,3)·(0.5,0.25,2) = 0.5 + 0.5 + 6 = 7
  // and (4,5,6)·(0.5,0.25,2) = 2 + 1.25 + 12 = 15.25.
  EXPECT_THAT(out.floats("return"), ::testing::ElementsAre(7.0f, 15.25f));
}

TEST(KnownFunctions, Lookup3HashesGiveTheReferenceWords) {
  Kernel k;
  k.globals = kLookup3;
  k.body = "h1 = hash_uint(w.x); h2 = hash_uint2(w.x, w.y); h3 = hash_uint3(w.x, w.y, w.z);\n"
           "h4 = hash_uint4(w.x, w.y, w.z, w.w);";
  k.inputs = {{"w", "uint4"}};
  k.outputs = {{"h1", "uint"}, {"h2", "uint"}, {"h3", "uint"}, {"h4", "uint"}};
  // Two uint4 points, all zeros and then (1,0,0,0); h1 is checked on both, the wider hashes only
  // on the all-zero point.
  Outputs out = run(k, {{"w", uints({0, 0, 0, 0, 1, 0, 0, 0})}});
  EXPECT_EQ(out.uints("h1"), (std::vector<uint32_t>{0x9519dc65u, 0x4ad7c6a0u}));
  EXPECT_EQ(out.uints("h2")[0], 0xdc3d74f9u);
  EXPECT_EQ(out.uints("h3")[0], 0x9c6eedfbu);
  EXPECT_EQ(out.uints("h4")[0], 0x1c900bccu);
}

TEST(KnownFunctions, FloatHashReadsTheBitPatternAndPcgWrapsSignedInts) {
  Kernel f;
  f.globals = kLookup3;
  f.body = "return hash_float_to_float(x);";
  f.inputs = {{"x", "float"}};
  f.result = Type("float");
  // The float hash reads the input's bits, so 0.0 has the same bit pattern as uint 0 and must give
  // hash_uint(0) scaled by 2^-32, the h1 word checked above. -0.0 differs only in its sign bit,
  // yet must hash differently.
  std::vector<float> h = run(f, {{"x", floats({0.0f, -0.0f})}}).floats("return");
  EXPECT_FLOAT_EQ(h[0], float(0x9519dc65u / 4294967296.0));
  EXPECT_NE(h[0], h[1]);

  Kernel p;
  p.globals = kLookup3;
  p.body = "return hash_pcg3d_i(v);";
  p.inputs = {{"v", "int3"}};
  p.result = Type("int3");
  // The integer multiplies overflow int32 and wrap; the final mask clears the sign bit, so every
  // component returned is non-negative.
  EXPECT_THAT(run(p, {{"v", ints({0, 0, 0})}}).ints("return"), ::testing::ElementsAre(83875782, 723880555, 201869356));
}

TEST(KnownFunctions, SaturateClampsOutOfRangeValues) {
  const float inf = std::numeric_limits<float>::infinity();
  // Each pair is an input and what saturate must return for it, including both infinities, -0 and
  // values far outside [0, 1].
  const std::vector<std::pair<float, float>> cases = {
      {-1e30f, 0}, {-1, 0}, {-0.0f, 0}, {0, 0}, {0.25f, 0.25f}, {1, 1}, {1.5f, 1}, {1e30f, 1}, {inf, 1}, {-inf, 0},
  };
  std::vector<float> in;
  for (auto& c : cases) in.push_back(c.first);
  Kernel k;
  k.body = "return saturate(x);";
  k.inputs = {{"x", "float"}};
  k.result = Type("float");
  std::vector<float> out = run(k, {{"x", floats(in)}}).floats("return");
  // The input is streamed into the failure message so that a mismatch names the case that failed.
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_FLOAT_EQ(out[i], cases[i].second) << "saturate(" << in[i] << ")";
}

TEST(Harness, OutputsStartAtZeroAndComeBackWithTheResult) {
  Kernel k;
  k.body = "if (x > 0.0) pos = x;\ntwice = float2(x, 2.0 * x);\nreturn x + 1.0;";
  k.inputs = {{"x", "float"}};
  k.outputs = {{"pos", "float"}, {"twice", "float2"}};
  k.result = Type("float");
  // For x = -2 the branch is skipped, so pos keeps its starting zero, the result is -1 and twice
  // is (-2,-4). For x = 3, pos is 3, the result is 4 and twice is (3,6). Vector outputs come back
  // flattened, point after point.
  Outputs out = run(k, {{"x", floats({-2, 3})}});
  EXPECT_THAT(out.floats("return"), ::testing::ElementsAre(-1.0f, 4.0f));
  EXPECT_THAT(out.floats("pos"), ::testing::ElementsAre(0.0f, 3.0f));
  EXPECT_THAT(out.floats("twice"), ::testing::ElementsAre(-2.0f, -4.0f, 3.0f, 6.0f));
  // at gives the output's record, whose scalar field holds the element type of a float2.
  EXPECT_EQ(out.at("twice").scalar, Type::Float);
  // Asking for a name the kernel never declared throws rather than returning an empty list.
  EXPECT_THROW(out.at("nope"), corvane::Error);
}

// Every point reads its own values and writes its own slot, across a whole grid and for a number of
// points that does not fill the last group of threads.
TEST(Harness, EveryPointOfAGridGetsItsOwnValues) {
  Kernel k;
  // id carries the exact bits of p and a value derived from n, so a point that read another
  // point's values shows up even when the numbers look close.
  k.body = "id = uint3(asuint(p.x), asuint(p.y), uint(n * 3));\nreturn p * s;";
  k.inputs = {{"p", "float2"}, {"n", "int"}, {"s", "float"}};
  k.outputs = {{"id", "uint3"}};
  k.result = Type("float2");
  // 256 by 256 makes 65536 points; 31 by 31 makes 961.
  for (int side : {256, 31}) {
    std::vector<float> g = grid(side, side, -1.0f, 1.0f, 0.0f, 2.0f);
    const std::size_t points = g.size() / 2;
    std::vector<int32_t> n(points);
    for (std::size_t i = 0; i < points; ++i) n[i] = int32_t(i);
    // s has one value shared by every point, while p and n have one per point.
    Outputs out = run(k, {{"p", floats(g)}, {"n", ints(n)}, {"s", floats({2.0f})}});
    ASSERT_EQ(out.count, points);
    std::vector<float> r = out.floats("return");
    std::vector<uint32_t> id = out.uints("id");
    std::size_t bad = 0;
    for (std::size_t i = 0; i < points; ++i) {
      uint32_t x, y;
      // The bits are copied out of the float so they can be compared with asuint's result without
      // any float conversion.
      std::memcpy(&x, &g[2 * i], 4);
      std::memcpy(&y, &g[2 * i + 1], 4);
      // Each comparison adds 0 or 1, so bad counts failing points and one EXPECT reports them all.
      bad += r[2 * i] != g[2 * i] * 2 || r[2 * i + 1] != g[2 * i + 1] * 2 || id[3 * i] != x || id[3 * i + 1] != y ||
             id[3 * i + 2] != uint32_t(i * 3);
    }
    EXPECT_EQ(bad, 0u) << side << "x" << side;
  }
  // grid(3, 2, 0, 1, 5, 6) steps x over 0, 0.5 and 1 along each row and y over 5 and 6 down the
  // rows, giving interleaved (x, y) pairs in row-major order.
  EXPECT_EQ(grid(3, 2, 0, 1, 5, 6), (std::vector<float>{0, 5, 0.5f, 5, 1, 5, 0, 6, 0.5f, 6, 1, 6}));
}

TEST(Harness, CountWithoutInputsAndDefaults) {
  Kernel k;
  k.body = "return a + b;";
  k.inputs = {{"a", "float"}, {"b", "float"}};
  k.result = Type("float");
  k.defaults["b"] = floats({10});
  // An explicit count of 3 with a single value for a and b taken from its default of 10 gives 1 +
  // 10 at every point.
  EXPECT_THAT(run(k, {{"a", floats({1})}}, 3).floats("return"), ::testing::ElementsAre(11.0f, 11.0f, 11.0f));
  // A value given for b replaces its default and is shared; a's two values set the count, giving 1
  // + 5 and 2 + 5.
  EXPECT_THAT(run(k, {{"a", floats({1, 2})}, {"b", floats({5})}}).floats("return"), ::testing::ElementsAre(6.0f, 7.0f));
  Kernel none;
  none.body = "v = 7;";
  none.outputs = {{"v", "uint"}};
  // With no inputs and no count, the kernel runs on one point.
  EXPECT_THAT(run(none, {}).uints("v"), ::testing::ElementsAre(7u));
  // A count of zero runs on no points and returns empty outputs.
  EXPECT_EQ(run(none, {}, 0).uints("v").size(), 0u);
}

TEST(Harness, MistakesAreReportedClearly) {
  Kernel base;
  base.body = "return a;";
  base.inputs = {{"a", "float2"}};
  base.result = Type("float2");
  struct Case {
    const char* what;
    Kernel kernel;
    Values values;
    std::optional<std::size_t> count;
    const char* message;
  };
  Kernel bad_body = base;
  bad_body.body = "float2 b = a;\nreturn b + undefined_thing;";
  Kernel bad_name = base;
  bad_name.inputs = {{"2a", "float2"}};
  Kernel reserved = base;
  reserved.outputs = {{"corv_i", "float"}};
  Kernel twice = base;
  twice.outputs = {{"a", "float"}};
  // Each case must throw, and the message must contain the listed text. In the count case, four
  // floats make two float2 values against a requested count of 3.
  const std::vector<Case> cases = {
      {"glslang's message, pointing into the body", bad_body, {{"a", floats({1, 2})}}, {}, "body:2"},
      {"missing input", base, {}, {}, "no values for the input(s) a"},
      {"unknown input", base, {{"a", floats({1, 2})}, {"b", floats({1})}}, {}, "no input \"b\""},
      {"wrong scalar", base, {{"a", ints({1, 2})}}, {}, "is float2 but its values are ints"},
      {"ragged values", base, {{"a", floats({1, 2, 3})}}, {}, "not a whole number of values"},
      {"count mismatch", base, {{"a", floats({1, 2, 3, 4})}}, 3, "2 values for 3 points"},
      {"not an identifier", bad_name, {}, {}, "not an HLSL identifier"},
      {"harness name", reserved, {{"a", floats({1, 2})}}, {}, "belong to the harness"},
      {"named twice", twice, {{"a", floats({1, 2})}}, {}, "named twice"},
  };
  for (const Case& c : cases) {
    try {
      run(c.kernel, c.values, c.count);
      // Reached only when run returned normally, which counts as a failure of the case.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const corvane::Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.what;
    }
  }
  Kernel mixed = base;
  mixed.inputs.push_back({"b", "float"});
  try {
    // a gives two float2 points and b gives three floats, so the per-point counts disagree.
    run(mixed, {{"a", floats({1, 2, 3, 4})}, {"b", floats({1, 2, 3})}});
    ADD_FAILURE() << "disagreeing counts: no error";
  } catch (const corvane::Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("3 values, another input 2"));
  }
  // Matrices, samplers, widths above 4, half and bool are all refused when the Type is parsed.
  for (const char* t : {"float4x4", "SamplerState", "float5", "half", "bool"}) EXPECT_THROW(Type{t}, corvane::Error) << t;
  // Parsing "uint3" must equal the type built from a scalar kind and a width of 3.
  EXPECT_EQ(Type("uint3"), Type(Type::Uint, 3));
  EXPECT_EQ(Type("int").hlsl(), "int");
  EXPECT_EQ(Type("Texture2D").hlsl(), "Texture2D");
}

// A run that takes longer than allowed ends with an error instead of holding up the test, and the
// harness goes on working on a fresh device.
TEST(Harness, ARunThatDoesNotFinishTimesOut) {
  Kernel slow;
  // Each of the 65536 points runs 60000 × 32 sines, far more than the 0.5 s allowed.
  slow.body = "float y = x;\nfor (int i = 0; i < 60000; i++) {\n"
              "  [unroll] for (int k = 0; k < 32; k++) y = sin(y * 1.0001 + 0.1);\n}\nreturn y;";
  slow.inputs = {{"x", "float"}};
  slow.result = Type("float");
  Options quick;
  quick.timeout_seconds = 0.5;
  try {
    run(slow, {{"x", floats(linspace(65536, 0, 1))}}, {}, quick);
    ADD_FAILURE() << "no timeout";
  } catch (const corvane::Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("did not finish within 0.5 s"));
  }
  Kernel k;
  k.body = "return x * 2.0;";
  k.inputs = {{"x", "float"}};
  k.result = Type("float");
  EXPECT_THAT(run(k, {{"x", floats({4})}}).floats("return"), ::testing::ElementsAre(8.0f));
}

// The CPU driver cuts every evaluation off after 65535 loop iterations in all; a kernel that needs
// more must fail instead of returning the cut-off numbers.
TEST(Harness, TheDriversLoopLimitIsAnErrorNotAWrongNumber) {
  Kernel k;
  // Each point runs x iterations in the first loop and 2x in the nested one, 3x in all: 10 gives
  // 30, 20000 gives 60000, still under 65535, and 30000 gives 90000.
  k.body = "uint n = 0;\nfor (uint i = 0; i < x; i++) n += 1;\n"
           "for (uint a = 0; a < 2; a++) for (uint b = 0; b < x; b++) n += 1;\nreturn n;";
  k.inputs = {{"x", "uint"}};
  k.result = Type("uint");
  EXPECT_THAT(run(k, {{"x", uints({10, 20000})}}).uints("return"), ::testing::ElementsAre(30u, 60000u));
  try {
    run(k, {{"x", uints({10, 30000})}});
    ADD_FAILURE() << "90000 iterations passed";
  } catch (const corvane::Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("65535 loop iterations"));
  }
}

TEST(Harness, TexturesAreLoadedTexelByTexel) {
  Kernel k;
  k.body = "uint w, h; a.GetDimensions(w, h);\nsize = uint2(w, h);\nreturn a.Load(int3(p, 0)) + b.Load(int3(0, 0, 0));";
  k.inputs = {{"a", "Texture2D"}, {"p", "int2"}, {"b", "Texture2D"}};
  k.outputs = {{"size", "uint2"}};
  k.result = Type("float4");
  std::vector<float> texels;
  for (int i = 0; i < 3 * 2 * 4; ++i) texels.push_back(float(i));  // texel (x, y) starts at 4 * (3 y + x)
  // The points of p pick texels (0,0), (2,0) and (1,1), which start at 0, 8 and 16; b's single
  // texel adds 100 to the first channel, giving 100,1,2,3 and 108,9,10,11 and 116,17,18,19.
  Outputs out = run(k, {{"a", image(3, 2, texels)}, {"p", ints({0, 0, 2, 0, 1, 1})}, {"b", image(1, 1, {100, 0, 0, 0})}});
  EXPECT_THAT(out.floats("return"), ::testing::ElementsAre(100, 1, 2, 3, 108, 9, 10, 11, 116, 17, 18, 19));
  // GetDimensions reports the 3 by 2 size of a at every point.
  EXPECT_THAT(out.uints("size"), ::testing::ElementsAre(3u, 2u, 3u, 2u, 3u, 2u));

  // A texture input given plain floats is refused.
  EXPECT_THROW(run(k, {{"a", floats({1, 2, 3, 4})}, {"p", ints({0, 0})}, {"b", image(1, 1, {0, 0, 0, 0})}}),
               corvane::Error);
  Kernel numeric;
  numeric.body = "return x;";
  numeric.inputs = {{"x", "float4"}};
  numeric.result = Type("float4");
  // A numeric input given an image is refused.
  EXPECT_THROW(run(numeric, {{"x", image(1, 1, {0, 0, 0, 0})}}), corvane::Error);
  // A 2 by 2 image needs 16 floats, four channels per texel, so four floats are refused.
  EXPECT_THROW(image(2, 2, {1, 2, 3, 4}), corvane::Error);
  Kernel out_texture;
  out_texture.body = "";
  out_texture.outputs = {{"t", "Texture2D"}};
  // Textures may only be inputs, so one declared as an output throws.
  EXPECT_THROW(run(out_texture, {}), corvane::Error);
}

// Only needs some device to be found and named.
TEST(Harness, RunsOnADevice) { EXPECT_FALSE(device_name().empty()); }

}  // namespace
