#pragma once
// Runs HLSL on the CPU for tests: the text is wrapped in a compute shader that evaluates it once per
// point of a list of inputs, compiled to SPIR-V by glslang's HLSL front end and dispatched through
// Vulkan on whatever device the loader offers (Mesa's software rasteriser, lavapipe, on a machine
// without a GPU). Numeric tests thereby check the shader text itself, not a C++ copy of it.
//
// Every failure (glslang rejects the text, no Vulkan device, a run that outlasts its timeout, values
// that do not fit the inputs) throws corvane::Error with a message that says which.
//
// Mesa's CPU driver stops the loops of an evaluation once it has run 65535 loop iterations in all
// (counting every loop, nested ones included). The harness detects this and throws rather than
// return the numbers of a cut-off loop.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/json.hpp"

namespace hlsl_harness {

// A numeric HLSL type with one to four components (float, float2 ... uint4, int ... int4), or
// Texture2D: an image of float4 texels that the shader reads with Load and GetDimensions.
struct Type {
  enum Scalar { Float, Int, Uint, Texture };
  Scalar scalar = Float;
  int n = 1;

  Type() = default;
  Type(Scalar s, int components);
  Type(const char* hlsl) : Type(std::string_view(hlsl)) {}
  Type(std::string_view hlsl);  // throws corvane::Error for anything else (matrices, samplers...)
  std::string hlsl() const;
  bool operator==(const Type&) const = default;
};

// One named parameter of the evaluated function.
struct Var {
  std::string name;
  Type type;
};

// The values of one input or output, one entry of `type.n` components per evaluation, flattened
// (x0, y0, z0, x1, y1, z1, ...). Values travel as raw 32-bit words, so float results come back bit
// for bit and integer ones without a detour through float.
// For a Texture2D input: the image, `width` x `height` RGBA float texels, row by row from row 0 (the
// row the shader loads at y = 0), the same image for every point.
struct Column {
  Type::Scalar scalar = Type::Float;
  std::vector<uint32_t> words;
  int width = 0, height = 0;  // an image when width > 0

  std::vector<float> floats() const;  // the words read as IEEE floats, whatever the scalar
  std::vector<uint32_t> uints() const { return words; }
  std::vector<int32_t> ints() const;
};
Column floats(std::vector<float> values);
Column uints(std::vector<uint32_t> values);
Column ints(std::vector<int32_t> values);
Column image(int width, int height, std::vector<float> rgba);

using Values = std::map<std::string, Column>;

// The HLSL to evaluate: the function
//     <result or void> corv_eval(<inputs...>, inout <outputs...>) { <body> }
// placed after `globals`. The body reads its inputs and assigns its outputs by name; outputs start at
// zero. With a result type the body returns a value, which comes back as the output "return".
// Names beginning "corv_" belong to the harness.
struct Kernel {
  std::string globals;  // global scope: structs, library functions, constants
  std::string body;
  std::vector<Var> inputs;
  std::vector<Var> outputs;
  std::optional<Type> result;
  Values defaults;  // values for inputs the caller leaves out (one value each: used for every point)
};

struct Options {
  double timeout_seconds = 30.0;          // for the shader to run over all points
  double compile_timeout_seconds = 60.0;  // for glslang
};

struct Outputs {
  std::size_t count = 0;
  Values columns;  // every output, and "return" for the result

  const Column& at(const std::string& name) const;  // throws corvane::Error for an unknown name
  std::vector<float> floats(const std::string& name) const { return at(name).floats(); }
  std::vector<uint32_t> uints(const std::string& name) const { return at(name).uints(); }
  std::vector<int32_t> ints(const std::string& name) const { return at(name).ints(); }
};

// Evaluates the kernel once per point. An input column holds `count` values, or one value, which is
// used for every point. Without `count` it is taken from the columns (all that hold more than one
// value must agree); with no such column `count` is 1.
Outputs run(const Kernel& kernel, const Values& inputs, std::optional<std::size_t> count = {},
            const Options& options = {});

// The complete compute shader that `run` compiles for a kernel (for messages and the command's
// --print option).
std::string shader_source(const Kernel& kernel);

// A Custom-expression program as the node-tree compiler returns it: a map with "code", "inputs" (each
// with "name" and "kind" and the kind's keys) and, for the surface program, "outputs" (each with
// "name" and "type"). The result is float3 (base colour or emission); a map that holds "magnitude",
// the displacement program, returns float. Parameter inputs ("scalar", "vector") default to their
// "default"; every other input must be supplied by the caller. The struct and library block before the
// line "KVX L;" moves to global scope (glslang cannot compile member functions of a struct declared
// inside a function); everything from that line on stays the body, unchanged. A "texture" input
// becomes a Texture2D input: give it an `image`.
Kernel compiled_kernel(const corvane::Json& program);

// The HLSL type of an input of the given kind record ("kind" and the kind's keys, as in "inputs").
Type input_type(const corvane::Json& spec);

// Points of a w x h grid over [x0, x1] x [y0, y1], ends included, row by row (x varies fastest), as a
// float2 column's values.
std::vector<float> grid(int w, int h, float x0, float x1, float y0, float y1);
// n evenly spaced values from a to b, ends included.
std::vector<float> linspace(int n, float a, float b);

// Name of the Vulkan device that runs the shaders (creating the shared device when needed).
std::string device_name();

}  // namespace hlsl_harness
