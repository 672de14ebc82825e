#include <gtest/gtest.h>

#include "hlsl_check.hpp"
#include "shader_funcs/library.hpp"

namespace sf = corvane_shader_funcs;

TEST(Glslang, GateRejectsBrokenHlsl) {
  ASSERT_FALSE(hlsl_check::validator_path().empty()) << "glslangValidator must be on PATH (glslang-tools)";
  // A call to nothing, a bad swizzle, a function defined twice: each must fail, or the gate proves nothing.
  for (const char* bad : {"float f(float x) {\n  return g(x);\n}",
                          "float f(float x) {\n  float2 y = float2(x, x);\n  return y.z;\n}",
                          "float f(float x) {\n  return x;\n}\nfloat f(float x) {\n  return x;\n}"}) {
    auto r = hlsl_check::compile(hlsl_check::wrap_library({bad}));
    EXPECT_FALSE(r.ok()) << bad;
  }
  EXPECT_TRUE(hlsl_check::compile(hlsl_check::wrap_library({"float f(float x) {\n  return x;\n}"}, "  L.f(1.0);\n")).ok());
  // As global functions, a call before the callee's definition fails: that form checks the order.
  const std::vector<std::string> user_first = {"float f(float x) {\n  return g(x);\n}", "float g(float x) {\n  return x;\n}"};
  EXPECT_FALSE(hlsl_check::compile(hlsl_check::wrap_free(user_first)).ok());
  EXPECT_TRUE(hlsl_check::compile(hlsl_check::wrap_free({user_first[1], user_first[0]})).ok());
  // Code generation runs only for called functions, and that is where glslang crashes on a
  // constructor passed straight to another member: the gate's calls must reach it.
  const std::vector<std::string> ctor_arg = {"float f(float2 v) {\n  return v.x;\n}",
                                             "float g(float k) {\n  return f(float2(k, 1.0));\n}"};
  EXPECT_TRUE(hlsl_check::compile(hlsl_check::wrap_library(ctor_arg)).ok());
  EXPECT_FALSE(hlsl_check::compile(hlsl_check::wrap_library(ctor_arg, hlsl_check::call_all(ctor_arg, true))).ok());
}

// Every entry with exactly what resolve() adds for it: its dependencies must suffice.
class EachEntry : public ::testing::TestWithParam<std::string> {};

TEST_P(EachEntry, CompilesWithItsResolvedDependencies) {
  const auto texts = sf::resolve(std::vector<std::string>{GetParam()});
  // Only the entry's own functions are called: calling one generates code for everything it
  // reaches, and each dependency is called by its own entry's test.
  auto member = hlsl_check::compile(
      hlsl_check::wrap_library(texts, hlsl_check::call_all({sf::LIB().at(GetParam()).code}, true)));
  EXPECT_TRUE(member.ok()) << "as members of KVX:\n" << member.output;
  auto global = hlsl_check::compile(hlsl_check::wrap_free(texts));
  EXPECT_TRUE(global.ok()) << "as global functions in resolved order:\n" << global.output;
}

INSTANTIATE_TEST_SUITE_P(Lib, EachEntry, ::testing::ValuesIn(sf::LIB().keys()),
                         [](const auto& info) { return info.param; });

// The whole catalogue in one struct, as a program that needs everything would hold it (the calls,
// and so code generation, are covered entry by entry above).
TEST(Glslang, WholeCatalogueCompilesTogether) {
  auto r = hlsl_check::compile(hlsl_check::wrap_library(sf::resolve(sf::LIB().keys())));
  EXPECT_TRUE(r.ok()) << r.output;
}
