#pragma once
// The subobject data subsystem: how the editor adds, renames and deletes the components of a placed
// actor (the Details panel's "Add" and "Delete"), each recorded for undo in the open transaction.
#include <string>
#include <utility>
#include <vector>

#include "headless/actor.hpp"
#include "headless/object.hpp"

namespace unreal {

// An opaque handle of one subobject: the actor itself or one of its components. Empty when invalid.
struct SubobjectDataHandle {
  Ref<Object> object;
  bool is_valid() const { return !object.expired(); }
};

// What a handle stands for.
struct SubobjectData {
  Ref<Object> object;
  bool root = false;  // the actor's root component
};

struct AddNewSubobjectParams {
  SubobjectDataHandle parent_handle;
  const Class* new_class = nullptr;
  Ref<Object> blueprint_context;  // None: the component is added to the placed actor
};

class SubobjectDataSubsystem {
 public:
  static constexpr const char* kName = "SubobjectDataSubsystem";
  // The actor's handle first, then one per component in the actor's order; empty for no actor.
  std::vector<SubobjectDataHandle> k2_gather_subobject_data_for_instance(const Ref<Actor>& actor) const;
  // The new component's handle and an empty reason, or an invalid handle and the editor's reason.
  std::pair<SubobjectDataHandle, std::string> add_new_subobject(const AddNewSubobjectParams& params) const;
  // False when the name is taken on the actor (the component keeps its name) or the handle is invalid.
  bool rename_subobject(const SubobjectDataHandle& handle, const std::string& new_name) const;
  // Deletes the components among `handles` that belong to the context's actor; returns how many.
  int k2_delete_subobjects_from_instance(const SubobjectDataHandle& context,
                                         const std::vector<SubobjectDataHandle>& handles) const;
};

// unreal.get_engine_subsystem(cls): raises when the test switched that subsystem off.
template <class T>
T get_engine_subsystem();

struct SubobjectDataBlueprintFunctionLibrary {
  static SubobjectData get_data(const SubobjectDataHandle& h);
  static bool is_root_component(const SubobjectData& d) { return d.root; }
  static Ref<Object> get_object(const SubobjectData& d) { return d.object; }
};

}  // namespace unreal
