#pragma once
// Blueprint classes: actor classes made in the editor rather than in native code. An actor of such
// a class is a BlueprintActor whose class is the generated one; the class builds the actor's
// components (its component tree and construction script) when it is spawned.
#include <functional>
#include <memory>
#include <string>

#include "headless/actor.hpp"

namespace unreal {

class BlueprintGeneratedClass : public Class {
 public:
  // `construct` adds the components a new actor of this class gets; components of the component
  // tree carry SIMPLE_CONSTRUCTION_SCRIPT, those of the construction script USER_CONSTRUCTION_SCRIPT.
  // The class must outlive the actors made from it.
  explicit BlueprintGeneratedClass(std::string name, std::function<void(Actor&)> construct = {});
  ~BlueprintGeneratedClass();
  BlueprintGeneratedClass(const BlueprintGeneratedClass&) = delete;
  BlueprintGeneratedClass& operator=(const BlueprintGeneratedClass&) = delete;

  std::function<void(Actor&)> construct;
  // The user construction script: runs after `construct` when an actor is spawned and again at
  // every rerun; the components it adds carry USER_CONSTRUCTION_SCRIPT.
  std::function<void(Actor&)> construction_script;
};

// Reruns an actor's construction script as the editor does after a property edit: the components
// the last run made go, the script runs again. Components of the component tree keep their state.
void rerun_construction_scripts(Actor& a);

// Whether `c` is a Blueprint-generated class (the scripting layer's isinstance test).
bool is_blueprint_generated(const Class& c);

class BlueprintActor : public Actor {
 public:
  using Super = Actor;
  static const Class& static_class();
  const Class& get_class() const override { return generated_ ? *generated_ : static_class(); }
  std::shared_ptr<Object> clone() const override { return std::make_shared<BlueprintActor>(*this); }
  void restore(const Object& s) override {
    auto keep_name = name_;
    auto keep_kill = pending_kill_;
    static_cast<BlueprintActor&>(*this) = static_cast<const BlueprintActor&>(s);
    name_ = std::move(keep_name);
    pending_kill_ = keep_kill;
    fix_identity_after_restore();
  }

 private:
  friend class BlueprintGeneratedClass;
  friend void rerun_construction_scripts(Actor& a);
  const BlueprintGeneratedClass* generated_ = nullptr;
};

}  // namespace unreal
