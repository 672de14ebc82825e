#pragma once
#include <stdexcept>
#include <string>

namespace corvane {

// The one ordinary error type. Handler guards and the frame tick catch exactly this family;
// anything else (a logic error, bad_alloc) is a bug and is allowed to surface.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace corvane
