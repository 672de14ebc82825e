/*
 * Keeps the scripting registry's lookups by name: a class's static functions and a struct's
 * fields, each read by a heterogeneous find on a string_view, and the registry's classes. A
 * missing function or field raises EditorError, while a missing class gives nullptr.
 */
#include "headless/reflection.hpp"

#include "headless/object.hpp"

namespace unreal {

// A function defined again under the same name replaces the earlier one; returning *this lets
// definitions chain.
ScriptClass& ScriptClass::def(std::string function, Function f) {
  functions_[std::move(function)] = std::move(f);
  return *this;
}

std::any ScriptClass::call(std::string_view function, const std::vector<std::any>& args) const {
  auto it = functions_.find(function);
  if (it == functions_.end())
    throw EditorError("type object '" + name_ + "' has no attribute '" + std::string(function) + "'");
  return it->second(args);
}

const std::any& ScriptStruct::get(std::string_view name) const {
  auto it = fields.find(name);
  if (it == fields.end())
    throw EditorError("'" + type_name + "' object has no attribute '" + std::string(name) + "'");
  return it->second;
}

void Reflection::register_class(std::shared_ptr<ScriptClass> c) {
  // The name is copied before c is moved into the map, which leaves c empty.
  std::string name = c->get_name();
  classes_[std::move(name)] = std::move(c);
}

void Reflection::unregister_class(std::string_view name) {
  // Unregistering a name that is not registered does nothing.
  auto it = classes_.find(name);
  if (it != classes_.end()) classes_.erase(it);
}

std::shared_ptr<const ScriptClass> Reflection::find_class(std::string_view name) const {
  auto it = classes_.find(name);
  return it == classes_.end() ? nullptr : it->second;
}

}  // namespace unreal
