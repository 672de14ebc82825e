/*
 * Keeps a registry of live Blueprint-generated classes and builds their actors. Each class's
 * factory makes a BlueprintActor tied to the class, then runs the class's construct callback
 * followed by its construction script. A rerun first removes the components that the user
 * construction script created, so running the script again replaces them instead of duplicating
 * them.
 */
#include "headless/blueprint.hpp"

#include <set>

namespace unreal {

namespace {
// The set is a function-local static, so it exists before the first class constructor registers
// into it.
std::set<const Class*>& generated_classes() {
  static std::set<const Class*> s;
  return s;
}
}  // namespace

BlueprintGeneratedClass::BlueprintGeneratedClass(std::string name, std::function<void(Actor&)> c)
    : Class(std::move(name), &Actor::static_class()), construct(std::move(c)) {
  factory = [this] {
    auto a = std::make_shared<BlueprintActor>();
    a->generated_ = this;
    if (construct) construct(*a);
    if (construction_script) construction_script(*a);
    return std::static_pointer_cast<Object>(a);
  };
  generated_classes().insert(this);
}

// Destruction unregisters the class, so is_blueprint_generated stops reporting it.
BlueprintGeneratedClass::~BlueprintGeneratedClass() { generated_classes().erase(this); }

void rerun_construction_scripts(Actor& a) {
  auto* bp = dynamic_cast<BlueprintActor*>(&a);
  // Actors that are not Blueprint actors, or have no generating class, are left untouched.
  if (!bp || !bp->generated_) return;
  for (const Ref<ActorComponent>& c : a.get_components<ActorComponent>())
    if (c->creation_method == ComponentCreationMethod::USER_CONSTRUCTION_SCRIPT) a.remove_component(*c);
  if (bp->generated_->construction_script) bp->generated_->construction_script(a);
}

bool is_blueprint_generated(const Class& c) { return generated_classes().count(&c) > 0; }

const Class& BlueprintActor::static_class() {
  static const Class c("BlueprintActor", &Actor::static_class());
  return c;
}

}  // namespace unreal
