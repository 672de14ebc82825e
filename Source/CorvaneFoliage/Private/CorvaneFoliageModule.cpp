// Module start-up: the library becomes visible to the editor's scripting API under its reflected
// name, with the scripting names of its functions; shut-down takes it away again.
#include <any>
#include <memory>
#include <string>
#include <vector>

#include "CorvaneFoliageLibrary.h"
#include "headless/editor.hpp"

namespace corvane_foliage {
namespace {

using unreal::EditorError;
using unreal::Object;
using unreal::Ref;
using Args = std::vector<std::any>;

constexpr const char* kClassName = "CorvaneFoliageLibrary";

// Argument conversion as the scripting layer does it: a wrong type is a TypeError, never a crash.
void check_count(const Args& a, const char* function, std::size_t count) {
  if (a.size() != count)
    throw EditorError(std::string(function) + "() takes exactly " + std::to_string(count) + " arguments (" +
                      std::to_string(a.size()) + " given)");
}

template <class T>
Ref<T> object_arg(const std::any& v, const char* function) {
  if (!v.has_value()) return {};
  if (auto* o = std::any_cast<Ref<Object>>(&v)) {
    if (o->is_none() || o->expired()) return {};
    Ref<T> t = o->cast<T>();
    if (t.expired()) throw EditorError(std::string(function) + ": argument is not a " + T::static_class().get_name());
    return t;
  }
  if (auto* t = std::any_cast<Ref<T>>(&v)) return *t;
  throw EditorError(std::string(function) + ": argument is not an object");
}

std::string string_arg(const std::any& v, const char* function) {
  if (auto* s = std::any_cast<std::string>(&v)) return *s;
  if (auto* s = std::any_cast<const char*>(&v)) return *s ? *s : "";
  throw EditorError(std::string(function) + ": argument is not a string");
}

std::vector<int> int_array_arg(const std::any& v, const char* function) {
  if (auto* a = std::any_cast<std::vector<int>>(&v)) return *a;
  if (auto* a = std::any_cast<std::vector<long long>>(&v)) {
    std::vector<int> out;
    for (long long x : *a) {
      // An index outside int range can name no instance; keep it out of range rather than wrap it.
      out.push_back(x < -1 || x > 0x7fffffff ? -1 : static_cast<int>(x));
    }
    return out;
  }
  throw EditorError(std::string(function) + ": argument is not an array of integers");
}

std::vector<unreal::Transform> transform_array_arg(const std::any& v, const char* function) {
  if (auto* a = std::any_cast<std::vector<unreal::Transform>>(&v)) return *a;
  throw EditorError(std::string(function) + ": argument is not an array of transforms");
}

std::shared_ptr<unreal::ScriptClass> make_class() {
  auto c = std::make_shared<unreal::ScriptClass>(kClassName);
  c->def("edit_foliage_instances", [](const Args& a) -> std::any {
    const char* f = "edit_foliage_instances";
    check_count(a, f, 7);
    return UCorvaneFoliageLibrary::EditFoliageInstances(
        object_arg<unreal::InstancedFoliageActor>(a[0], f),
        object_arg<unreal::FoliageType>(a[1], f), string_arg(a[2], f),
        int_array_arg(a[3], f), int_array_arg(a[4], f),
        transform_array_arg(a[5], f), transform_array_arg(a[6], f));
  });
  c->def("get_component_foliage_type", [](const Args& a) -> std::any {
    const char* f = "get_component_foliage_type";
    check_count(a, f, 2);
    return Ref<Object>(UCorvaneFoliageLibrary::GetComponentFoliageType(
        object_arg<unreal::InstancedFoliageActor>(a[0], f),
        object_arg<unreal::PrimitiveComponent>(a[1], f)));
  });
  c->def("get_instances_signature", [](const Args& a) -> std::any {
    const char* f = "get_instances_signature";
    check_count(a, f, 1);
    return UCorvaneFoliageLibrary::GetInstancesSignature(
        object_arg<unreal::InstancedStaticMeshComponent>(a[0], f));
  });
  c->def("is_editor_busy", [](const Args& a) -> std::any {
    check_count(a, "is_editor_busy", 0);
    return UCorvaneFoliageLibrary::IsEditorBusy();
  });
  return c;
}

}  // namespace

void load_module() { unreal::editor().reflection.register_class(make_class()); }

void unload_module() {
  if (unreal::has_editor()) unreal::editor().reflection.unregister_class(kClassName);
}

bool is_module_loaded() { return unreal::has_editor() && unreal::editor().reflection.find_class(kClassName) != nullptr; }

}  // namespace corvane_foliage
