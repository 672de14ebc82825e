#pragma once
// What every shader compiler test file is written with: GoogleTest and its matchers, the tree
// fixtures, the compiler's entry point, the CPU harness, and the short names the tests use.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "shader_compiler/compile.hpp"
#include "tests/hlsl_harness/harness.hpp"

using namespace corvane_shader;
using fx::Json;
using hlsl_harness::floats;
using testing::ElementsAre;
using testing::FloatNear;
using testing::HasSubstr;
using testing::Pointwise;
