#pragma once
// The object model: classes with a parent and named editor properties, objects with a path name,
// and handles (Ref) that tell a destroyed object from a live one.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "common/error.hpp"

namespace unreal {

// What the editor raises when a call fails (an unknown property, a destroyed object, a switched-off
// service). It is the ordinary error the link's guards catch.
struct EditorError : corvane::Error {
  using Error::Error;
};

// An editor name: the empty name reads as "None".
class Name {
 public:
  Name() = default;
  Name(std::string s) : s_(std::move(s)) {}
  Name(const char* s) : s_(s) {}
  std::string to_string() const { return s_.empty() ? "None" : s_; }
  bool is_none() const { return s_.empty() || s_ == "None"; }
  bool operator==(const Name& o) const { return to_string() == o.to_string(); }

 private:
  std::string s_;
};

class Object;

// A class of the editor's object model. Properties are looked up by name, walking up to the parent.
class Class {
 public:
  struct Prop {
    std::function<std::any(const Object&)> get;
    std::function<void(Object&, const std::any&)> set;
  };
  Class(std::string name, const Class* parent) : name_(std::move(name)), parent_(parent) {}
  const std::string& get_name() const { return name_; }
  const Class* parent() const { return parent_; }
  bool is_child_of(const Class& c) const;
  const Prop* find_prop(std::string_view name) const;
  // Concrete classes can be instantiated by class (spawning an actor, creating an asset).
  std::function<std::shared_ptr<Object>()> factory;
  template <class T>
  Class& make() {
    factory = [] { return std::static_pointer_cast<Object>(std::make_shared<T>()); };
    return *this;
  }
  // A read-only property computed from the object.
  template <class C, class F>
  Class& def_get(std::string name, F f) {
    props_[std::move(name)] = Prop{[f](const Object& o) { return std::any(f(static_cast<const C&>(o))); },
                                   [n = name](Object&, const std::any&) {
                                     throw EditorError("property '" + n + "' is read-only");
                                   }};
    return *this;
  }

  // Adds the editor property `name` with its own accessors.
  Class& def_prop(std::string name, Prop p) {
    props_[std::move(name)] = std::move(p);
    return *this;
  }

  // Exposes member `m` of class C as the editor property `name`.
  template <class C, class M>
  Class& def(std::string name, M C::*m);

 private:
  std::string name_;
  const Class* parent_;
  std::map<std::string, Prop, std::less<>> props_;
};

// Converts an assigned value to the member's type the way the scripting layer does (a whole number
// fits a float property, a float a whole-number property); anything else is refused.
template <class M>
M property_cast(const std::any& v, std::string_view name) {
  if (const M* p = std::any_cast<M>(&v)) return *p;
  if constexpr (std::is_arithmetic_v<M>) {
    if (auto* d = std::any_cast<double>(&v)) return static_cast<M>(*d);
    if (auto* f = std::any_cast<float>(&v)) return static_cast<M>(*f);
    if (auto* i = std::any_cast<int>(&v)) return static_cast<M>(*i);
    if (auto* l = std::any_cast<long>(&v)) return static_cast<M>(*l);
    if (auto* l = std::any_cast<long long>(&v)) return static_cast<M>(*l);
    if (auto* b = std::any_cast<bool>(&v)) return static_cast<M>(*b);
  }
  throw EditorError("property '" + std::string(name) + "' cannot take a value of this type");
}

class Object : public std::enable_shared_from_this<Object> {
 public:
  Object() = default;
  Object(const Object&) = default;
  Object& operator=(const Object&) = default;
  virtual ~Object() = default;

  static const Class& static_class();
  virtual const Class& get_class() const { return static_class(); }
  bool is_a(const Class& c) const { return get_class().is_child_of(c); }
  template <class T>
  bool is_a() const { return is_a(T::static_class()); }

  const std::string& get_name() const { return name_; }
  void set_name(std::string n) { name_ = std::move(n); }
  virtual std::string get_path_name() const { return name_; }

  // Named editor properties. Unknown names and values of the wrong type raise EditorError.
  std::any get_editor_property_any(std::string_view name) const;
  void set_editor_property_any(std::string_view name, std::any value);
  template <class T>
  T get_editor_property(std::string_view name) const {
    std::any v = get_editor_property_any(name);
    if (const T* p = std::any_cast<T>(&v)) return *p;
    throw EditorError("property '" + std::string(name) + "' is not of the requested type");
  }
  template <class T>
  void set_editor_property(std::string_view name, T value) {
    set_editor_property_any(name, std::any(std::move(value)));
  }
  // Several properties in one call, in the order given.
  void set_editor_properties(const std::vector<std::pair<std::string, std::any>>& props) {
    for (const auto& [name, value] : props) set_editor_property_any(name, value);
  }
  // Called after an editor property was written through set_editor_property.
  virtual void post_edit_change(std::string_view /*property*/) {}

  // Inside an open transaction, remembers this object's state so that undo can bring it back.
  // Returns whether it was recorded.
  bool modify();

  // Liveness as the editor sees it.
  bool is_pending_kill() const { return pending_kill_; }
  void mark_pending_kill() { pending_kill_ = true; }
  // An object taken out and then put back as it was (Editor::put_back_asset).
  void clear_pending_kill() { pending_kill_ = false; }

  // A copy of this object's own state (components and other children stay shared), and the way
  // back: restores that state while keeping this object's identity (name, place, flags).
  virtual std::shared_ptr<Object> clone() const { return std::make_shared<Object>(*this); }
  virtual void restore(const Object& snapshot);
  // Called after restore() so that an object can re-link the children it shares with a snapshot.
  virtual void fix_identity_after_restore() {}
  // Called after undo or redo swapped this object's state; `replaced` is the state it had before.
  virtual void after_undo_swap(const Object& /*replaced*/) {}

 protected:
  std::string name_;
  bool pending_kill_ = false;
};

// Declares the class boilerplate of an object type: its class descriptor, clone and restore.
#define UNREAL_OBJECT(T, Base)                                                                     \
 public:                                                                                           \
  using Super = Base;                                                                              \
  static const ::unreal::Class& static_class();                                                    \
  const ::unreal::Class& get_class() const override { return static_class(); }                     \
  std::shared_ptr<::unreal::Object> clone() const override { return std::make_shared<T>(*this); } \
  void restore(const ::unreal::Object& s) override {                                               \
    auto keep_name = name_;                                                                        \
    auto keep_kill = pending_kill_;                                                                \
    static_cast<T&>(*this) = static_cast<const T&>(s);                                             \
    name_ = std::move(keep_name);                                                                  \
    pending_kill_ = keep_kill;                                                                     \
    fix_identity_after_restore();                                                                  \
  }                                                                                                \
                                                                                                   \
 private:

// Defines the class descriptor of an instantiable object type declared with UNREAL_OBJECT. The
// extra arguments add its editor properties to the descriptor `k` (k.def(...), k.def_get(...)).
#define UNREAL_DEFINE_CLASS(T, ...)         \
  const ::unreal::Class& T::static_class() { \
    static const ::unreal::Class c = [] {    \
      ::unreal::Class k(#T, &Super::static_class()); \
      k.make<T>();                           \
      __VA_ARGS__;                           \
      return k;                              \
    }();                                     \
    return c;                                \
  }

// A handle to an object owned elsewhere. It is empty (None) or refers to an object that may since
// have been destroyed; get() then gives nullptr and -> raises EditorError.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(const std::shared_ptr<T>& p) : p_(p), raw_(p.get()) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Ref(const Ref<U>& o) : p_(o.weak()), raw_(o.raw()) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Ref(const std::shared_ptr<U>& p) : p_(std::shared_ptr<T>(p)), raw_(p.get()) {}

  bool is_none() const { return !raw_; }
  bool expired() const { return !raw_ || p_.expired(); }
  // The editor reads a live object through its pointer: whether it still lives is one load of the
  // handle's count, with no lock taken and let go on every access (the editor runs on one thread).
  T* get() const { return p_.expired() ? nullptr : raw_; }
  // The pointer as it was when the handle was made, live or not.
  T* raw() const { return raw_; }
  std::shared_ptr<T> lock() const { return p_.lock(); }
  const std::weak_ptr<T>& weak() const { return p_; }
  T* operator->() const {
    T* p = get();
    if (!p) throw EditorError(raw_ ? "the object has been destroyed" : "the object is None");
    return p;
  }
  T& operator*() const { return *operator->(); }
  // The same object under another type, or an empty handle when it is not of that type.
  template <class U>
  Ref<U> cast() const {
    return Ref<U>(std::dynamic_pointer_cast<U>(p_.lock()));
  }
  bool operator==(const Ref& o) const {
    return !raw_ == !o.raw_ && !p_.owner_before(o.p_) && !o.p_.owner_before(p_);
  }

 private:
  std::weak_ptr<T> p_;
  T* raw_ = nullptr;  // set exactly when the handle is
};

template <class C, class M>
Class& Class::def(std::string name, M C::*m) {
  std::string n = name;
  props_[std::move(name)] = Prop{
      [m](const Object& o) { return std::any(static_cast<const C&>(o).*m); },
      [m, n](Object& o, const std::any& v) { static_cast<C&>(o).*m = property_cast<M>(v, n); }};
  return *this;
}

// SystemLibrary.is_valid: the handle is set, its object exists and is not being garbage collected.
bool is_valid(const Ref<Object>& o);

}  // namespace unreal
