#pragma once
// Compiles HLSL with glslang's HLSL front end (glslangValidator from glslang-tools).
//
// What this gate checks: the text parses as HLSL, every name and overload it calls resolves,
// types and swizzles are valid, no function is defined twice, `out`/`inout` arguments, member
// functions of the library struct calling one another, [loop]/[unroll] attributes and Texture2D
// parameters (with .Load) are accepted.
// glslang quirk: inside a struct, a member call whose argument is directly another member call
// (f(g(x)) with both members) is rejected ("cannot convert input argument"), though it is valid
// HLSL. The library texts therefore pass such results through a local, so that the struct form,
// which the generated programs use, compiles here and in the execution harness.
// What it cannot check: implicit vector truncation (float3 -> float is accepted silently),
// whether an [unroll] loop can really be unrolled (dynamic bounds are accepted), `static`
// locals, and anything specific to the engine's own shader compiler (its HLSL version rules,
// e.g. vector ?: under HLSL 2021); nor does it run the code (numbers need the execution harness).
#include <string>
#include <vector>

namespace hlsl_check {

struct Result {
  int exit_code = -1;
  std::string output;
  bool ok() const { return exit_code == 0; }
};

// Full path of glslangValidator on PATH, or empty.
std::string validator_path();

// Compiles one compute-shader source (entry point "main") for Vulkan 1.0.
Result compile(const std::string& source);

// The library texts inside the struct KVX, after every struct declaration of the catalogue,
// followed by an empty compute entry point (glslang checks every member function, called or not).
std::string wrap_library(const std::vector<std::string>& texts, const std::string& main_body = "");

// The same texts as global functions, in the given order: HLSL needs a global function declared
// before its first call, so this form also proves the order is dependencies first.
std::string wrap_free(const std::vector<std::string>& texts, const std::string& main_body = "");

}  // namespace hlsl_check
