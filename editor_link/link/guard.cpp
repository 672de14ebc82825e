/*
 * Turns the exception being handled into log text: the link's own, JSON and system errors give
 * their message, and any other type is named by its demangled type, followed by its message when
 * it derives from std::exception.
 */
#include "editor_link/link/guard.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

namespace corvane_editor {
namespace {
std::string type_name(const std::type_info* t) {
  if (!t) return "an exception of unknown type";
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(t->name(), nullptr, nullptr, &status), std::free);
  // When demangling fails, the raw mangled name is used instead.
  return status == 0 && d ? d.get() : t->name();
}
}  // namespace

std::string current_error_text() {
  try {
    throw;
  } catch (const corvane::Error& e) {
    return e.what();
  } catch (const nlohmann::json::exception& e) {
    return e.what();
  } catch (const std::system_error& e) {
    return e.what();
  } catch (const std::exception& e) {
    return type_name(abi::__cxa_current_exception_type()) + ": " + e.what();
  } catch (...) {
    return type_name(abi::__cxa_current_exception_type());
  }
}

}  // namespace corvane_editor
