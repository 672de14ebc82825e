// A material compiled by the node-tree compiler, evaluated through the named inputs it declares.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shader_compiler/compile.hpp"
#include "tests/hlsl_harness/harness.hpp"

using namespace hlsl_harness;
using corvane::Json;
using ::testing::FloatNear;
using ::testing::Pointwise;

namespace {

// A one-node tree: a value node holding v, whose Value output feeds the surface output.
Json value_tree(double v) {
  return {{"nodes", {{{"id", "Value"}, {"type", "ShaderNodeValue"}, {"props", {{"value", v}}}, {"in", Json::object()}}}},
          {"out", {{"surface", {"Value", "Value"}}}}};
}

TEST(CompiledMaterial, AValueNodeEvaluatesThroughItsParameterAndGeometryInputs) {
  Kernel surface = compiled_kernel(corvane_shader::compile(value_tree(0.5)));
  // Front face and back face; the parameter at its default, then per point.
  Values geometry = {{"cnorm", floats({0, 3, 4, 1, 0, 0})}, {"tsign", floats({1, -1})}};
  Outputs out = run(surface, geometry);
  EXPECT_THAT(out.floats("OutEmissive"), Pointwise(FloatNear(1e-6f), {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}));
  EXPECT_THAT(out.floats("OutNormal"), Pointwise(FloatNear(1e-6f), {0.0f, 0.6f, 0.8f, -1.0f, 0.0f, 0.0f}));
  // Giving the parameter per point overrides its default, and each value fills all three channels
  // of its point.
  geometry["P_Value__value"] = floats({0.25f, 2.0f});
  EXPECT_THAT(run(surface, geometry).floats("OutEmissive"),
              Pointwise(FloatNear(1e-6f), {0.25f, 0.25f, 0.25f, 2.0f, 2.0f, 2.0f}));

  // Compiled for emission, the kernel returns its colour as "return" rather than as named outputs.
  Kernel emission = compiled_kernel(corvane_shader::compile(value_tree(0.5), "emission"));
  EXPECT_THAT(run(emission, {{"P_Value__value", floats({0.125f, 3.0f})}}).floats("return"),
              Pointwise(FloatNear(1e-6f), {0.125f, 0.125f, 0.125f, 3.0f, 3.0f, 3.0f}));
}

}  // namespace
