#pragma once
// Physics of primitive components: the body instance (simulation, mass override, damping and the
// physical-material override), physical-material assets, and component mobility.
#include "headless/assets.hpp"

namespace unreal {

enum class ComponentMobility { STATIC, STATIONARY, MOVABLE };

class PhysicalMaterial : public Asset {
  UNREAL_OBJECT(PhysicalMaterial, Asset)
 public:
  double friction = 0.7;
  double restitution = 0.3;
};

// A component's physics body settings, read through the "body_instance" editor property.
class BodyInstance : public Object {
  UNREAL_OBJECT(BodyInstance, Object)
 public:
  bool simulate_physics = false;
  bool override_mass = false;
  double mass_in_kg_override = 0.0;
  double linear_damping = 0.01;
  double angular_damping = 0.0;
  Ref<PhysicalMaterial> phys_material_override;
};

}  // namespace unreal
