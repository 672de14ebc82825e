#pragma once
// Drawing into render targets (RenderingLibrary's canvas calls) and loading an image file as a
// transient texture: how images from outside reach a render target, which the landscape imports
// then read.
#include <string>
#include <tuple>

#include "headless/materials.hpp"
#include "headless/rendering.hpp"

namespace unreal {

// A canvas over one render target. Draws sample the texture at the nearest pixel.
class Canvas : public Object {
  UNREAL_OBJECT(Canvas, Object)
 public:
  Ref<TextureRenderTarget2D> target;
  // Draws the part (coordinate_position, coordinate_size; 0..1 of the texture) of `texture` over the
  // screen rectangle (screen_position, screen_size) of the target. BLEND_OPAQUE copies the
  // texture's pixels times `render_color`; other blend modes mix by the texture's alpha. Rotation is
  // not supported (EditorError for a non-zero one).
  void draw_texture(const Ref<Texture2D>& texture, const Vector2D& screen_position, const Vector2D& screen_size,
                    const Vector2D& coordinate_position, const Vector2D& coordinate_size,
                    const LinearColor& render_color, BlendMode blend_mode, double rotation, const Vector2D& pivot_point);
};

// The handle that ends a canvas draw; it keeps the canvas alive until then.
struct DrawToRenderTargetContext {
  Ref<TextureRenderTarget2D> render_target;
  std::shared_ptr<Canvas> canvas;
};

}  // namespace unreal
