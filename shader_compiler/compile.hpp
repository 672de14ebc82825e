#pragma once
// Public entry points of the compiler: one node tree to one HLSL program (`compile`), the pieces of
// a tree for a multi-tree program (`parts`, `assemble`), and the Nanite displacement program.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace corvane_shader {

// GraphIR -> CompiledGraph: {"code", "inputs", "outputs", "material", "warnings", "params",
// "displacement"} in this order. Throws Unsupported (and the other error kinds of errors.hpp for a
// malformed tree); never returns a partial result.
corvane::Json compile(const corvane::Json& ir, const std::string& mode = "surface", bool use_params = true);

// {"body", "ret", "need", "structs", "inputs", "warnings"} of one tree, without outputs or settings.
// `uv_bias`, when given and not empty, is a pair of numbers added to every UV coordinate.
corvane::Json parts(const corvane::Json& ir, const std::string& mode = "emission", bool use_params = false);
corvane::Json parts(const corvane::Json& ir, const std::string& mode, bool use_params, const corvane::Json& uv_bias);

// One body pair: the statement lines and the result expression of one tree.
using BodyPair = std::pair<std::vector<std::string>, std::string>;

// Lays out one program from several bodies; with a selector, the body whose index is nearest below
// the selector's value is returned, black past the last.
std::string assemble(const std::vector<BodyPair>& bodies, const std::vector<std::string>& structs,
                     const std::vector<std::string>& need, const std::optional<std::string>& selector = std::nullopt,
                     std::string_view wrap = "%s", std::string_view extra_lib = "");

// The Nanite displacement program of a tree: {"code", "inputs", "magnitude", "params", "warnings"}.
corvane::Json _displacement(const corvane::Json& ir, bool use_params);

// Smallest power of two at or above `range`, never below 2^-4 (exact at every size).
double displacement_magnitude(double range);

// The tree's displacement method: settings["displacement"], "BUMP" when absent.
std::string displacement_method(const corvane::Json& ir);

}  // namespace corvane_shader
