/*
 * Loads an image file into a transient texture and draws textures into render targets through a
 * canvas. begin_draw_canvas_to_render_target makes a Canvas bound to the target and returns it
 * with the target's size and a context holding the canvas. draw_texture writes straight into the
 * target's pixels. end_draw_canvas_to_render_target marks that canvas pending kill, so draws
 * belong between the begin and end calls.
 */
#include "headless/canvas.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "headless/editor.hpp"

namespace unreal {

UNREAL_DEFINE_CLASS(Canvas)

// Where the stand-in keeps the newest texture loaded from a file: alive while the caller uses it,
// as the engine's garbage collection would keep it, and replaced by the next one.
constexpr const char* IMPORTED_TEXTURE_PATH = "/Engine/Transient.ImportedTexture";

Ref<Texture2D> RenderingLibrary::import_file_as_texture2d(World*, const std::string& filename) {
  // The fault check runs before decoding, so a switched-off call raises without touching the file
  // or the transient store.
  editor().faults.check("RenderingLibrary.import_file_as_texture2d");
  auto tex = std::make_shared<Texture2D>();
  std::string why, source;
  if (!decode_png_file(filename, tex->width, tex->height, tex->rgba, why, &source)) {
    log_warning("import_file_as_texture2d: " + why);
    // A failed decode logs the reason and hands back an empty Ref rather than raising.
    return {};
  }
  // The name is the file's stem, e.g. "rocks/grass.png" becomes "grass".
  tex->set_name(std::filesystem::path(filename).stem().string());
  tex->source_file = source;
  // Storing under the one fixed path keeps this texture alive and drops the previously imported
  // one.
  editor().transient_objects[IMPORTED_TEXTURE_PATH] = tex;
  return Ref<Texture2D>(tex);
}

std::tuple<Ref<Canvas>, Vector2D, DrawToRenderTargetContext> RenderingLibrary::begin_draw_canvas_to_render_target(
    World*, const Ref<TextureRenderTarget2D>& rt) {
  editor().faults.check("RenderingLibrary.begin_draw_canvas_to_render_target");
  TextureRenderTarget2D& target = *rt;
  auto canvas = std::make_shared<Canvas>();
  canvas->target = rt;
  // The size comes from the target's size_x and size_y, e.g. a 512×256 target gives (512, 256).
  return {Ref<Canvas>(canvas), Vector2D{double(target.size_x), double(target.size_y)},
          DrawToRenderTargetContext{rt, canvas}};
}

void RenderingLibrary::end_draw_canvas_to_render_target(World*, const DrawToRenderTargetContext& context) {
  // A context without a canvas ends nothing.
  if (context.canvas) context.canvas->mark_pending_kill();
}

void Canvas::draw_texture(const Ref<Texture2D>& texture, const Vector2D& screen_position, const Vector2D& screen_size,
                          const Vector2D& coordinate_position, const Vector2D& coordinate_size,
                          const LinearColor& render_color, BlendMode blend_mode, double rotation, const Vector2D&) {
  // Raised before any pixel is written, so a rotated draw leaves the target unchanged.
  if (rotation != 0.0) throw EditorError("draw_texture: rotation is not supported");
  TextureRenderTarget2D& t = *target;
  const Texture2D& src = *texture;
  if (src.width <= 0 || src.height <= 0) return;
  // The rectangle is rounded and clipped to the target: position (-10.4, 3.6) and size (100, 50)
  // on a 64×64 target give columns 0..63 and rows 4..53.
  const int x0 = std::max(0, int(std::lround(screen_position.x)));
  const int y0 = std::max(0, int(std::lround(screen_position.y)));
  const int x1 = std::min(t.size_x, int(std::lround(screen_position.x + screen_size.x)));
  const int y1 = std::min(t.size_y, int(std::lround(screen_position.y + screen_size.y)));
  const double tint[4] = {render_color.r, render_color.g, render_color.b, render_color.a};
  for (int y = y0; y < y1; ++y) {
    // The texture coordinate of the pixel centre, then the texel it falls in.
    const double v = coordinate_position.y + (y + 0.5 - screen_position.y) / screen_size.y * coordinate_size.y;
    // Edge pixels clamp to the first or last texel instead of reading outside the texture.
    const int sy = std::clamp(int(std::floor(v * src.height)), 0, src.height - 1);
    for (int x = x0; x < x1; ++x) {
      const double u = coordinate_position.x + (x + 0.5 - screen_position.x) / screen_size.x * coordinate_size.x;
      const int sx = std::clamp(int(std::floor(u * src.width)), 0, src.width - 1);
      const std::uint8_t* s = src.rgba.data() + (std::size_t(sy) * std::size_t(src.width) + std::size_t(sx)) * 4;
      std::uint8_t* d = t.pixel(x, y);
      // Opaque draws cover fully; otherwise coverage is texel alpha times tint alpha, e.g. alpha
      // 128 with tint alpha 1 gives about 0.502.
      const double a = blend_mode == BlendMode::BLEND_OPAQUE ? 1.0 : s[3] / 255.0 * tint[3];
      for (int c = 0; c < 4; ++c) {
        const double in = c == 3 ? (blend_mode == BlendMode::BLEND_OPAQUE ? 255.0 : s[3] * tint[3]) : s[c] * tint[c];
        // Colour channels mix with what is there (red 200 over 0 at coverage 0.502 gives 100),
        // while alpha is replaced by the incoming value, not mixed.
        const double out = c == 3 ? in : in * a + d[c] * (1.0 - a);
        d[c] = static_cast<std::uint8_t>(std::clamp(std::lround(out), 0L, 255L));
      }
    }
  }
}

}  // namespace unreal
