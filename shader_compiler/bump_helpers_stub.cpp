// Stand-in until the geometry family's bump sampling lands: a tree that asks for the bump stage
// is refused with a clear message instead of compiling a wrong normal.
#include "shader_compiler/bump.hpp"

namespace corvane_shader {

BumpOffsets _bump_offsets(Gen&, const std::string&) {
  throw Unsupported("bump mapping from the displacement output is not available yet");
}

std::string _bump_normal(Gen&, const std::string&, const std::string&, const std::string&, const std::string&,
                         const std::string&, const std::string&, const std::string&, const std::string&,
                         const std::string&, bool) {
  throw Unsupported("bump mapping from the displacement output is not available yet");
}

}  // namespace corvane_shader
