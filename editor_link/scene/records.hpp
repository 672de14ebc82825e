#pragma once
// Reading numbers out of records that Blender sends. A record is checked whole before an
// applier writes anything, so a bad value never leaves an actor half changed.
#include <initializer_list>
#include <string>

#include "common/json.hpp"

namespace corvane_editor {

// The number under `key`, raising corvane::Error when it is not a finite number.
double finite_number(const corvane::Json& p, const char* key);
// Raises unless every key of `keys` that is present in `p` holds a finite number.
void require_finite(const corvane::Json& p, std::initializer_list<const char*> keys);
bool has(const corvane::Json& p, const char* key);

}  // namespace corvane_editor
