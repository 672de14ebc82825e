#include <gtest/gtest.h>
#include "tests/hlsl_harness/harness.hpp"
using namespace hlsl_harness;
TEST(Smoke, Dot) {
  Kernel k;
  k.body = "return dot(a, b);";
  k.inputs = {{"a", "float3"}, {"b", "float3"}};
  k.result = Type("float");
  auto out = run(k, {{"a", floats({1, 2, 3, 4, 5, 6})}, {"b", floats({1, 1, 1})}});
  ASSERT_EQ(out.count, 2u);
  EXPECT_EQ(out.floats("return"), (std::vector<float>{6, 15}));
}
