#pragma once
// Compiles HLSL with glslang's HLSL front end (glslangValidator from glslang-tools).
//
// What this gate checks: the text parses as HLSL, every name and overload it calls resolves,
// types and swizzles are valid, no function is defined twice, `out`/`inout` arguments, member
// functions of the library struct calling one another, [loop]/[unroll] attributes and Texture2D
// parameters (with .Load) are accepted.
// glslang quirks, both about a call from one member function of a struct to another, with valid
// HLSL that it mishandles: an argument that is directly another member call (f(g(x))) is rejected
// ("cannot convert input argument"), and an argument that is directly a constructor or cast of
// non-constant values (f(float2(k, 1.0)), f((float2)k)) crashes its SPIR-V generation. The library
// texts pass such arguments through a local, so that the struct form that the generated programs
// use compiles here and in the execution harness. glslang only generates code for functions that
// are called, so the gate calls every function it compiles (call_all).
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

// A compute-entry body that calls every function the texts define, through the instance L
// (member form) or directly (global form), with uninitialised locals of the parameter types;
// Texture2D parameters get the global texture "corv_tex", which the wrappers declare.
std::string call_all(const std::vector<std::string>& texts, bool member);

}  // namespace hlsl_check
