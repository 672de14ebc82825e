#pragma once
// A generator's memo of translated outputs as a plain map, to compare, keep or search in tests.
#include <map>
#include <string>
#include <utility>

#include "shader_compiler/gen.hpp"

namespace fx {

using Memo = std::map<std::pair<std::string, std::string>, corvane_shader::Out>;

inline Memo memo(const corvane_shader::Gen& g) {
  Memo m;
  g.vars.each([&m](std::string_view node, std::string_view out, const corvane_shader::Out& o) {
    m[{std::string(node), std::string(out)}] = o;
  });
  return m;
}

}  // namespace fx
