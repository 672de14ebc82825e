#pragma once
// Error kinds of the compiler. `Unsupported` is the one a caller reports per material; the others
// name what was wrong with a malformed tree (a missing key, a value of the wrong shape, a value that
// is not a number). All derive from the ordinary error type so the editor's guards catch them.
#include "common/error.hpp"

namespace corvane_shader {

struct Unsupported : corvane::Error {
  using corvane::Error::Error;
};
struct KeyError : corvane::Error {
  using corvane::Error::Error;
};
struct TypeError : corvane::Error {
  using corvane::Error::Error;
};
struct ValueError : corvane::Error {
  using corvane::Error::Error;
};
struct IndexError : corvane::Error {
  using corvane::Error::Error;
};

}  // namespace corvane_shader
