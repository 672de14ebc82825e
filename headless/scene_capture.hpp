#pragma once
// Scene captures: an actor with a capture component that renders the level into a render target
// once (capture_scene). The headless renderer draws landscapes only: their base colour is the
// weight-blended debug colour of their paint layers' layer info objects, LANDSCAPE_BASE_COLOR where
// nothing is painted; every other pixel stays clear (all zero).
#include <vector>

#include "headless/actor.hpp"
#include "headless/rendering.hpp"

namespace unreal {

enum class CameraProjectionMode { PERSPECTIVE, ORTHOGRAPHIC };
enum class SceneCaptureSource { SCS_FINAL_COLOR_LDR, SCS_BASE_COLOR };
enum class SceneCapturePrimitiveRenderMode { PRM_LEGACY_SCENE_CAPTURE, PRM_RENDER_SCENE_PRIMITIVES, PRM_USE_SHOW_ONLY_LIST };

// Linear base colour of unpainted landscape.
inline const Vector LANDSCAPE_BASE_COLOR{0.18, 0.18, 0.18};

class SceneCaptureComponent2D : public SceneComponent {
  UNREAL_OBJECT(SceneCaptureComponent2D, SceneComponent)
 public:
  CameraProjectionMode projection_type = CameraProjectionMode::PERSPECTIVE;
  double ortho_width = 512.0;
  SceneCaptureSource capture_source = SceneCaptureSource::SCS_FINAL_COLOR_LDR;
  SceneCapturePrimitiveRenderMode primitive_render_mode = SceneCapturePrimitiveRenderMode::PRM_RENDER_SCENE_PRIMITIVES;
  bool capture_every_frame = true;
  bool capture_on_movement = true;
  Ref<TextureRenderTarget2D> texture_target;
  std::vector<Ref<Actor>> show_only_actors;
  int captures = 0;  // how often capture_scene ran

  void show_only_actor_components(const Ref<Actor>& actor, bool include_from_child_actors = false);
  // Renders the landscapes in view into texture_target, straight down from an orthographic camera
  // (the only projection the headless renderer draws; others raise EditorError). With a show-only
  // list only its landscapes are drawn. sRGB targets get sRGB-encoded colour. What is in view is
  // recorded at the call; the pixels are drawn when they are read (headless/rendering.hpp).
  void capture_scene();
  // capture_scene for rows first_row .. first_row + rows - 1 of texture_target alone, pixel for
  // pixel what capture_scene draws there; the other rows are left as they are. A long capture can
  // so be drawn a band at a time. Rows outside the target raise EditorError.
  void capture_scene_rows(int first_row, int rows);

};

class SceneCapture2D : public Actor {
  UNREAL_OBJECT(SceneCapture2D, Actor)
 public:
  SceneCapture2D();
  Ref<SceneCaptureComponent2D> capture_component2d() const;
};

}  // namespace unreal
