#pragma once
// Reading the records of a compiled graph: a missing key is a LookupError naming it.
#include <string>

#include "common/json.hpp"
#include "material_wiring/wiring.hpp"

namespace corvane_wiring {

// The member `name` of the mapping `obj`; LookupError when `obj` is not a mapping or lacks it.
const corvane::Json& key(const corvane::Json& obj, const char* name);

// The text member `name` of `obj`; LookupError when missing, corvane::Error when not a text.
std::string text(const corvane::Json& obj, const char* name);

}  // namespace corvane_wiring
