#pragma once
// The compiler's view of the shader function library: resolved texts and struct declarations.
#include <set>
#include <string>
#include <vector>

namespace corvane_shader {

// Texts of the named library functions and their dependencies, dependencies first, each once.
// KeyError for a name the library lacks.
std::vector<std::string> lib_resolve(const std::set<std::string>& names);
// Declaration of a library struct; KeyError for a name the library lacks.
std::string lib_struct(const std::string& name);

}  // namespace corvane_shader
