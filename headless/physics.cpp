/*
 * Registers the scripting properties of physical materials and body instances, and implements two
 * PrimitiveComponent setters that write straight into the component's body_instance: the physics
 * switch, which is refused for components that are not movable, and the mass override.
 */
#include "headless/physics.hpp"

#include "headless/components.hpp"
#include "headless/editor.hpp"

namespace unreal {

UNREAL_DEFINE_CLASS(PhysicalMaterial, k.def("friction", &PhysicalMaterial::friction)
                                          .def("restitution", &PhysicalMaterial::restitution))
UNREAL_DEFINE_CLASS(BodyInstance, k.def("simulate_physics", &BodyInstance::simulate_physics)
                                      .def("override_mass", &BodyInstance::override_mass)
                                      .def("mass_in_kg_override", &BodyInstance::mass_in_kg_override)
                                      .def("linear_damping", &BodyInstance::linear_damping)
                                      .def("angular_damping", &BodyInstance::angular_damping)
                                      .def("phys_material_override", &BodyInstance::phys_material_override))

void PrimitiveComponent::set_simulate_physics(bool simulate) {
  check_call(*this, "set_simulate_physics");
  // As in the editor: a static or stationary body cannot simulate, and the request is refused
  // with a warning rather than an error.
  if (simulate && mobility != ComponentMobility::MOVABLE) {
    log_warning("set_simulate_physics: " + get_name() + " is not movable");
    return;
  }
  body_instance.simulate_physics = simulate;
}

// The first argument is ignored. Both values are stored as given, so the mass is kept even while
// the override is off, and no mobility check applies here.
void PrimitiveComponent::set_mass_override_in_kg(const std::string&, double mass, bool override) {
  body_instance.override_mass = override;
  body_instance.mass_in_kg_override = mass;
}

}  // namespace unreal
