/*
 * Assigns animations to skeletal mesh components and starts them. An assignment happens only in
 * single-node mode, is refused when both the sequence and the mesh name skeletons and those
 * differ, and leaves the component stopped, so play must follow.
 */
#include "headless/components.hpp"
#include "headless/editor.hpp"

namespace unreal {

void SkeletalMeshComponent::set_animation(const Ref<AnimSequence>& anim) {
  check_call(*this, "set_animation");
  if (animation_mode != AnimationMode::ANIMATION_SINGLE_NODE) return;
  const AnimSequence* a = anim.get();
  const SkeletalMesh* m = skeletal_mesh_asset.get();
  if (a && m && !a->skeleton.is_none() && !m->skeleton.is_none() && !(a->skeleton == m->skeleton))
    throw EditorError(a->get_name() + " belongs to another skeleton");
  current_animation = anim;
  playing = false;
}

void SkeletalMeshComponent::play(bool loop) {
  check_call(*this, "play");
  if (current_animation.expired()) return;
  playing = true;
  looping = loop;
}

}  // namespace unreal
