// Module start-up: the library becomes visible to the editor's scripting API under its reflected
// name, with the scripting names of its functions in their registered (alphabetical) order;
// shut-down takes it away again.
#include <any>
#include <cmath>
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

// The same name registers, unregisters and finds the class, so all three stay consistent.
constexpr const char* kClassName = "CorvaneFoliageLibrary";

// Argument conversion as the scripting layer does it: a wrong type is a TypeError, never a crash.
void check_count(const Args& a, const char* function, std::size_t count) {
  // Example message: "is_package_dirty() takes exactly 1 arguments (2 given)".
  if (a.size() != count)
    throw EditorError(std::string(function) + "() takes exactly " + std::to_string(count) + " arguments (" +
                      std::to_string(a.size()) + " given)");
}

// Always throws, which lets the converters below end without a return after calling it.
[[noreturn]] void wrong(const char* function, const char* what) {
  throw EditorError(std::string(function) + ": argument is not " + what);
}

// An empty value, or a None or expired object, becomes a null reference. A live object of the
// wrong class throws, naming the expected class. A value that is already a `Ref<T>` is returned as
// it is, and any other type throws.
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
  wrong(function, "an object");
}

// Material expressions have one class per kind, so their argument is checked by base type only.
Ref<unreal::MaterialExpression> expression_arg(const std::any& v, const char* function) {
  if (!v.has_value()) return {};
  if (auto* o = std::any_cast<Ref<Object>>(&v)) {
    if (o->is_none() || o->expired()) return {};
    auto e = o->cast<unreal::MaterialExpression>();
    if (e.expired()) wrong(function, "a MaterialExpression");
    return e;
  }
  if (auto* e = std::any_cast<Ref<unreal::MaterialExpression>>(&v)) return *e;
  wrong(function, "an object");
}

std::string string_arg(const std::any& v, const char* function) {
  // Accepts `std::string` or `const char*`, and a null `const char*` gives "". An empty value is
  // not accepted and throws.
  if (auto* s = std::any_cast<std::string>(&v)) return *s;
  if (auto* s = std::any_cast<const char*>(&v)) return *s ? *s : "";
  wrong(function, "a string");
}

unreal::Name name_arg(const std::any& v, const char* function) {
  // An empty value gives a default Name; a string value is converted through `string_arg`.
  if (!v.has_value()) return {};
  if (auto* n = std::any_cast<unreal::Name>(&v)) return *n;
  return unreal::Name(string_arg(v, function));
}

bool bool_arg(const std::any& v, const char* function) {
  // Only a real bool is accepted; 0 or 1 as integers throws.
  if (auto* b = std::any_cast<bool>(&v)) return *b;
  wrong(function, "a bool");
}

double double_arg(const std::any& v, const char* function) {
  // Widens float, int and long long to double; any other type, a string for example, throws.
  if (auto* d = std::any_cast<double>(&v)) return *d;
  if (auto* f = std::any_cast<float>(&v)) return *f;
  if (auto* i = std::any_cast<int>(&v)) return *i;
  if (auto* l = std::any_cast<long long>(&v)) return static_cast<double>(*l);
  wrong(function, "a number");
}

int int_arg(const std::any& v, const char* function) {
  long long x;
  // Doubles are refused, even whole ones such as 3.0.
  if (auto* i = std::any_cast<int>(&v))
    x = *i;
  else if (auto* l = std::any_cast<long long>(&v))
    x = *l;
  else
    wrong(function, "an integer");
  // The engine's int32 parameter refuses what does not fit, as the scripting layer's conversion does.
  if (x < -2147483648LL || x > 2147483647LL) throw EditorError(std::string(function) + ": integer out of range");
  return static_cast<int>(x);
}

unreal::Vector vector_arg(const std::any& v, const char* function) {
  if (auto* p = std::any_cast<unreal::Vector>(&v)) return *p;
  wrong(function, "a Vector");
}

unreal::Transform transform_arg(const std::any& v, const char* function) {
  if (auto* p = std::any_cast<unreal::Transform>(&v)) return *p;
  wrong(function, "a Transform");
}

// An int vector passes unchanged. In a long long vector, values below -1 or above 2^31-1 become -1
// (-5 becomes -1, 4294967296 becomes -1), which `EditFoliageInstances` treats as out of range.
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
  wrong(function, "an array of integers");
}

std::vector<unreal::Transform> transform_array_arg(const std::any& v, const char* function) {
  if (auto* a = std::any_cast<std::vector<unreal::Transform>>(&v)) return *a;
  wrong(function, "an array of transforms");
}

std::vector<unreal::Vector> vector_array_arg(const std::any& v, const char* function) {
  if (auto* a = std::any_cast<std::vector<unreal::Vector>>(&v)) return *a;
  wrong(function, "an array of vectors");
}

// A grass group as the scripting API shows the reflected structure CorvaneGrassGroup.
unreal::ScriptStruct to_script(const FCorvaneGrassGroup& g) {
  // Override materials are handed over as plain object references, the element type the scripting
  // struct holds.
  std::vector<Ref<Object>> overrides;
  for (const auto& m : g.OverrideMaterials) overrides.emplace_back(m);
  unreal::ScriptStruct s;
  s.type_name = "CorvaneGrassGroup";
  // Fields are exposed under snake_case names in this order, matching the reflected structure.
  s.fields = {{"grass_type", Ref<Object>(g.GrassType)},
              {"variety", g.Variety},
              {"mesh", Ref<Object>(g.Mesh)},
              {"override_materials", overrides},
              {"first", g.First},
              {"count", g.Count},
              {"generated", g.Generated},
              {"signature", g.Signature}};
  return s;
}

using Lib = UCorvaneFoliageLibrary;

// Every binding checks the argument count first, then converts each argument. A wrong argument
// throws before the library function runs. Object results are returned as `Ref<Object>`, and
// functions without a result return an empty value.
std::shared_ptr<unreal::ScriptClass> make_class() {
  auto c = std::make_shared<unreal::ScriptClass>(kClassName);
  c->def("add_landscape_target_layer", [](const Args& a) -> std::any {
    const char* f = "add_landscape_target_layer";
    check_count(a, f, 3);
    return Lib::AddLandscapeTargetLayer(object_arg<unreal::LandscapeProxy>(a[0], f), name_arg(a[1], f),
                                        object_arg<unreal::LandscapeLayerInfoObject>(a[2], f));
  });
  c->def("count_attached_instances", [](const Args& a) -> std::any {
    const char* f = "count_attached_instances";
    check_count(a, f, 2);
    return Lib::CountAttachedInstances(object_arg<unreal::InstancedFoliageActor>(a[0], f),
                                       object_arg<unreal::FoliageType>(a[1], f));
  });
  c->def("create_landscape_layer_info", [](const Args& a) -> std::any {
    const char* f = "create_landscape_layer_info";
    check_count(a, f, 3);
    // The new layer info is widened to `Ref<Object>`, so a refused creation reaches the script as
    // a null object.
    return Ref<Object>(Lib::CreateLandscapeLayerInfo(name_arg(a[0], f), string_arg(a[1], f), bool_arg(a[2], f)));
  });
  c->def("edit_foliage_instances", [](const Args& a) -> std::any {
    const char* f = "edit_foliage_instances";
    check_count(a, f, 7);
    return Lib::EditFoliageInstances(object_arg<unreal::InstancedFoliageActor>(a[0], f),
                                     object_arg<unreal::FoliageType>(a[1], f), string_arg(a[2], f),
                                     int_array_arg(a[3], f), int_array_arg(a[4], f), transform_array_arg(a[5], f),
                                     transform_array_arg(a[6], f));
  });
  c->def("export_landscape_grass", [](const Args& a) -> std::any {
    const char* f = "export_landscape_grass";
    check_count(a, f, 6);
    std::vector<unreal::ScriptStruct> out;
    // Each group is converted to a script struct. A failed write gives an empty list, just as an
    // export with no groups does.
    for (const FCorvaneGrassGroup& g :
         Lib::ExportLandscapeGrass(object_arg<unreal::LandscapeProxy>(a[0], f), string_arg(a[1], f),
                                   transform_arg(a[2], f), vector_arg(a[3], f), double_arg(a[4], f), int_arg(a[5], f)))
      out.push_back(to_script(g));
    return out;
  });
  c->def("get_component_foliage_type", [](const Args& a) -> std::any {
    const char* f = "get_component_foliage_type";
    check_count(a, f, 2);
    return Ref<Object>(Lib::GetComponentFoliageType(object_arg<unreal::InstancedFoliageActor>(a[0], f),
                                                    object_arg<unreal::PrimitiveComponent>(a[1], f)));
  });
  c->def("get_foliage_snapping_mode", [](const Args& a) -> std::any {
    check_count(a, "get_foliage_snapping_mode", 0);
    return Lib::GetFoliageSnappingMode();
  });
  c->def("get_instances_signature", [](const Args& a) -> std::any {
    const char* f = "get_instances_signature";
    check_count(a, f, 1);
    return Lib::GetInstancesSignature(object_arg<unreal::InstancedStaticMeshComponent>(a[0], f));
  });
  c->def("get_landscape_grass_signature", [](const Args& a) -> std::any {
    const char* f = "get_landscape_grass_signature";
    check_count(a, f, 1);
    return Lib::GetLandscapeGrassSignature(object_arg<unreal::LandscapeProxy>(a[0], f));
  });
  c->def("is_editor_busy", [](const Args& a) -> std::any {
    check_count(a, "is_editor_busy", 0);
    return Lib::IsEditorBusy();
  });
  c->def("is_package_dirty", [](const Args& a) -> std::any {
    const char* f = "is_package_dirty";
    check_count(a, f, 1);
    return Lib::IsPackageDirty(object_arg<Object>(a[0], f));
  });
  c->def("mark_foliage_snap_area", [](const Args& a) -> std::any {
    const char* f = "mark_foliage_snap_area";
    check_count(a, f, 3);
    return Lib::MarkFoliageSnapArea(object_arg<unreal::LandscapeProxy>(a[0], f), vector_arg(a[1], f),
                                    vector_arg(a[2], f));
  });
  c->def("regenerate_landscape_grass", [](const Args& a) -> std::any {
    const char* f = "regenerate_landscape_grass";
    check_count(a, f, 3);
    return Lib::RegenerateLandscapeGrass(object_arg<unreal::LandscapeProxy>(a[0], f), vector_array_arg(a[1], f),
                                         bool_arg(a[2], f));
  });
  c->def("rerun_construction_scripts", [](const Args& a) -> std::any {
    const char* f = "rerun_construction_scripts";
    check_count(a, f, 1);
    Lib::RerunConstructionScripts(object_arg<unreal::Actor>(a[0], f));
    // An empty `std::any` stands for no return value.
    return {};
  });
  c->def("set_landscape_grass_output", [](const Args& a) -> std::any {
    const char* f = "set_landscape_grass_output";
    check_count(a, f, 4);
    return Lib::SetLandscapeGrassOutput(object_arg<unreal::Material>(a[0], f), name_arg(a[1], f),
                                        object_arg<unreal::LandscapeGrassType>(a[2], f), expression_arg(a[3], f));
  });
  c->def("set_package_dirty", [](const Args& a) -> std::any {
    const char* f = "set_package_dirty";
    check_count(a, f, 2);
    Lib::SetPackageDirty(object_arg<Object>(a[0], f), bool_arg(a[1], f));
    return {};
  });
  c->def("snap_foliage_to_landscape", [](const Args& a) -> std::any {
    const char* f = "snap_foliage_to_landscape";
    check_count(a, f, 3);
    return Lib::SnapFoliageToLandscape(object_arg<unreal::LandscapeProxy>(a[0], f), vector_arg(a[1], f),
                                       vector_arg(a[2], f));
  });
  return c;
}

}  // namespace

// Each call registers a freshly built class under kClassName.
void load_module() { unreal::editor().reflection.register_class(make_class()); }

void unload_module() {
  // Without an editor there is nothing to unregister, so shut-down does nothing.
  if (unreal::has_editor()) unreal::editor().reflection.unregister_class(kClassName);
}

// The module counts as loaded exactly while a class named kClassName is registered.
bool is_module_loaded() { return unreal::has_editor() && unreal::editor().reflection.find_class(kClassName) != nullptr; }

}  // namespace corvane_foliage
