#pragma once
// Translators by family, public so tests and tools can name them.
#include "common/json.hpp"

namespace corvane_shader {

class Gen;

void _value(Gen& g, const corvane::Json& n);
void _rgb(Gen& g, const corvane::Json& n);

}  // namespace corvane_shader
