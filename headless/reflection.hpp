#pragma once
// The reflection registry: classes that loaded modules (plugins) add to the scripting API, found by
// name, with static functions called by name. A module that is not loaded has no classes here.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace unreal {

// A class of the scripting API with static functions. Object arguments and results travel as
// Ref<Object>; an empty Ref is None.
class ScriptClass {
 public:
  using Function = std::function<std::any(const std::vector<std::any>&)>;
  explicit ScriptClass(std::string name) : name_(std::move(name)) {}
  const std::string& get_name() const { return name_; }
  ScriptClass& def(std::string function, Function f);
  bool has(std::string_view function) const { return functions_.count(function) > 0; }
  // Raises EditorError for a function the class does not have; errors of the function pass through.
  std::any call(std::string_view function, const std::vector<std::any>& args = {}) const;

 private:
  std::string name_;
  std::map<std::string, Function, std::less<>> functions_;
};

// A value of a reflected structure as the scripting API hands it out: named fields, read by name.
struct ScriptStruct {
  std::string type_name;
  std::map<std::string, std::any, std::less<>> fields;
  // Raises EditorError ("'<type>' object has no attribute '<name>'") for a field it lacks.
  const std::any& get(std::string_view name) const;
};

class Reflection {
 public:
  // Adds a class under its name, replacing one of the same name (a module loaded again).
  void register_class(std::shared_ptr<ScriptClass> c);
  void unregister_class(std::string_view name);
  // The class of that name, or nullptr (the attribute is missing from the scripting module).
  std::shared_ptr<const ScriptClass> find_class(std::string_view name) const;

 private:
  std::map<std::string, std::shared_ptr<ScriptClass>, std::less<>> classes_;
};

}  // namespace unreal
