/*
 * Looks up editor properties by walking a class's parent chain, turns unknown ones into
 * EditorError, and gives objects undo snapshots that keep their own name and liveness.
 */
#include "headless/object.hpp"

#include "headless/editor.hpp"

namespace unreal {

bool Class::is_child_of(const Class& c) const {
  for (const Class* k = this; k; k = k->parent_)
    if (k == &c) return true;
  return false;
}

const Class::Prop* Class::find_prop(std::string_view name) const {
  // The nearest class wins, so a property redefined in a child shadows its parent's.
  for (const Class* k = this; k; k = k->parent_) {
    auto it = k->props_.find(name);
    if (it != k->props_.end()) return &it->second;
  }
  return nullptr;
}

const Class& Object::static_class() {
  static const Class c("Object", nullptr);
  return c;
}

namespace {
const Class::Prop& prop_of(const Object& o, std::string_view name) {
  const Class& cls = o.get_class();
  const Class::Prop* p = cls.find_prop(name);
  // A test can take a property away, as an editor version without it would.
  if (p && has_editor() && !editor().faults.none()) {
    // A fault named "<class>.<property>" for the object's class or any ancestor hides the
    // property.
    for (const Class* k = &cls; k; k = k->parent())
      if (editor().faults.is_failing(k->get_name() + "." + std::string(name))) p = nullptr;
  }
  if (!p)
    throw EditorError("Failed to find property '" + std::string(name) + "' for attribute '" + std::string(name) +
                      "' on '" + cls.get_name() + "'");
  return *p;
}
}  // namespace

std::any Object::get_editor_property_any(std::string_view name) const { return prop_of(*this, name).get(*this); }

void Object::set_editor_property_any(std::string_view name, std::any value) {
  prop_of(*this, name).set(*this, value);
  // Runs only after the setter succeeded; a refused value throws before the object hears of a
  // change.
  post_edit_change(name);
}

bool Object::modify() {
  if (!has_editor()) return false;
  return editor().transactions.record_modify(*this);
}

void Object::restore(const Object& s) {
  // The copy-assignment overwrites name and pending-kill too, so both are saved and put back.
  auto keep_name = name_;
  auto keep_kill = pending_kill_;
  *this = s;
  name_ = std::move(keep_name);
  pending_kill_ = keep_kill;
}

bool is_valid(const Ref<Object>& o) {
  const Object* p = o.get();
  return p && !p->is_pending_kill();
}

}  // namespace unreal
