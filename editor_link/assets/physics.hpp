#pragma once
// Physics settings of static mesh actors both ways (the PhysProps record), with one shared
// physical-material asset per friction and bounciness below PHYS_MATS.
#include "common/json.hpp"
#include "editor_link/scene/scene_state.hpp"
#include "headless/components.hpp"

namespace corvane_editor {

// Folder of the link's physical materials: LINK_ROOT + "/PhysMats".
inline constexpr const char* PHYS_MATS = "/Game/Tremsel/PhysMats";
// A read value within this of its default counts as the default.
inline constexpr double PHYS_DEFAULT_TOLERANCE = 0.001;
// Friction and bounciness within this of the defaults need no physical material.
inline constexpr double PHYS_MAT_TOLERANCE = 0.005;

// {"sim": false, "mass": 0.0, "friction": 0.7, "bounce": 0.3, "ldamp": 0.01, "adamp": 0.0}.
const corvane::Json& PHYS_DEFAULT();

// The record of a component (all six keys), or an empty object when every value is within
// PHYS_DEFAULT_TOLERANCE of the default or the settings cannot be read. Never throws.
corvane::Json _phys_of(const unreal::Ref<unreal::PrimitiveComponent>& c);
// The shared physical material of a friction and bounciness ("PM_F<hundredths>_B<hundredths>"),
// created and saved on first use; nothing for the default pair. Editor errors propagate.
unreal::Ref<unreal::PhysicalMaterial> _phys_mat(double friction, double bounce);
// Applies a record (missing keys take the defaults) to the actor's static mesh component; an actor
// without one is left alone. Refuses (corvane::Error) non-finite numbers before changing anything.
// Opens no transaction of its own.
void _apply_phys(const ActorRef& a, const corvane::Json& p);
// "phys": applies Blender's record in the undo step "Ostrel: physics <label>"; no answer.
void _h_phys(const corvane::Json& m);

}  // namespace corvane_editor
