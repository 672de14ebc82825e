// The compiler's view of the shader function library. Its lookup errors become the compiler's own
// KeyError, so callers see one family of error kinds whatever part of the compilation failed.
#include "shader_compiler/library.hpp"

#include "shader_compiler/errors.hpp"
#include "shader_funcs/library.hpp"

namespace corvane_shader {

std::vector<std::string> lib_resolve(const std::set<std::string>& names) {
  try {
    return corvane_shader_funcs::resolve(std::vector<std::string>(names.begin(), names.end()));
  } catch (const corvane_shader_funcs::KeyError& e) {
    throw KeyError("no library function " + std::string(e.what()));
  }
}

std::string lib_struct(const std::string& name) {
  try {
    return corvane_shader_funcs::struct_decl(name);
  } catch (const corvane_shader_funcs::KeyError& e) {
    throw KeyError("no library struct " + std::string(e.what()));
  }
}

}  // namespace corvane_shader
