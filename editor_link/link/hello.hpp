#pragma once
#include "common/json.hpp"

namespace corvane_editor {

// The first message of every connection: who is calling, what it speaks and wants, what it holds.
void _h_hello(const corvane::Json& m);

}  // namespace corvane_editor
