#pragma once
// Stand-ins for the Python-semantics helpers of common/pyvalue.hpp until they land there; the link
// core uses only these two.
#include <string>

#include "common/json.hpp"

namespace corvane_editor::pyish {

// Truth value of a message value: null, false, 0, 0.0, "", [] and {} are false.
bool truthy(const corvane::Json& v);
// The text form of a value as the peer's scripting language prints it (None, True, 5, 5.0, text).
std::string str(const corvane::Json& v);

}  // namespace corvane_editor::pyish

namespace corvane_editor::pyish {
// round(x, n) of the peer's scripting language: correctly rounded to n decimals, never -0.0.
double round_to(double x, int n);
}  // namespace corvane_editor::pyish
