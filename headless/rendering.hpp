#pragma once
// Render targets (RenderingLibrary): transient textures that landscape exports render into and that
// are written to PNG files. The editor keeps every live render target until it is released, so a
// test can tell that none was left behind.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "headless/landscape.hpp"
#include "headless/part_file.hpp"
#include "headless/png_write.hpp"
#include "headless/textures.hpp"

namespace unreal {

class World;
class Canvas;
struct DrawToRenderTargetContext;

enum class TextureRenderTargetFormat { RTF_RGBA8, RTF_RGBA8_SRGB };

// The largest side a render target takes.
inline constexpr int MAX_RENDER_TARGET_SIDE = 16384;
// The row filters of the PNG files export_render_target writes. Whoever digests what an export
// would write without writing it (PngRowFilter) filters with this too.
inline constexpr PngFilter RENDER_TARGET_PNG_FILTER = PngFilter::Adaptive;

// Memory for pixels as a GPU hands it out for a new target: zero without being written (the system's
// fresh pages), so that making a large target costs its frame nothing until its rows are touched.
// Only the elements of a fresh allocation are zero: a vector of it is sized once, never regrown.
template <class T>
struct ZeroPages {
  using value_type = T;
  ZeroPages() = default;
  template <class U>
  ZeroPages(const ZeroPages<U>&) {}
  T* allocate(std::size_t n) {
    if (void* p = std::calloc(n, sizeof(T))) return static_cast<T*>(p);
    throw std::bad_alloc();
  }
  void deallocate(T* p, std::size_t) { std::free(p); }
  template <class U>
  void construct(U*) noexcept {}  // a new element is zero already
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  friend bool operator==(const ZeroPages&, const ZeroPages&) { return true; }
};

class RenderTargetReadback;

// A render target's pixels are drawn as a GPU draws them: a call that renders into the target only
// queues the drawing, which is done when the pixels are used, so that the calling frame pays little
// for a large target. Reading a band of rows (rows()) draws only that band; anything else that
// touches the pixels draws all that is queued first, so every reader and writer sees the target as
// if each draw had been done when it was asked for.
class TextureRenderTarget2D : public Texture {
  UNREAL_OBJECT(TextureRenderTarget2D, Texture)
 public:
  int size_x = 0, size_y = 0;
  TextureRenderTargetFormat render_target_format = TextureRenderTargetFormat::RTF_RGBA8;

  // Draws rows first_row to first_row + rows - 1 of the target into `out` (the first of them).
  // Whatever it reads must be its own: the drawing may run frames after it was queued.
  using QueuedDraw = std::function<void(std::uint8_t* out, int first_row, int rows)>;
  // Queues a draw over every row of the target; one queued before is done first.
  void queue_draw(QueuedDraw draw);
  // The pixels, all queued drawing done: RGBA, 8 bits per channel, rows top to bottom; all zero
  // at first (see clear_pixels).
  std::span<std::uint8_t> pixels() {
    if (queued_) draw_rows(0, size_y);
    return rgba_;
  }
  std::uint8_t* pixel(int x, int y) {
    return pixels().data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(size_x) + static_cast<std::size_t>(x)) * 4;
  }
  // Rows first_row to first_row + count - 1 (within the target), drawn if they were not yet.
  const std::uint8_t* rows(int first_row, int count);
  // Makes the pixels size_x by size_y, all zero, nothing queued.
  void clear_pixels();
  // Whether drawing is queued on some row still.
  bool draw_queued() const { return static_cast<bool>(queued_); }
  // An asynchronous readback of the whole target, as the editor's GPU readbacks: the pixels as they
  // are with what is queued drawn, to be read on any thread while the editor goes on. The drawing
  // queued on a target with nothing drawn yet goes with the readback (the GPU does it there); else
  // the pixels are copied.
  std::shared_ptr<const RenderTargetReadback> enqueue_readback();

 private:
  void draw_rows(int first_row, int count);
  using Pixels = std::vector<std::uint8_t, ZeroPages<std::uint8_t>>;
  Pixels rgba_;
  QueuedDraw queued_;
  std::vector<bool> drawn_;  // per row, while a draw is queued
  int undrawn_ = 0;
};

// The pixels of a render target read back (TextureRenderTarget2D::enqueue_readback): immutable, and
// readable from any thread, since a queued draw reads only what it recorded when it was asked for.
class RenderTargetReadback {
 public:
  RenderTargetReadback(int width, int height, TextureRenderTarget2D::QueuedDraw draw, std::vector<std::uint8_t> pixels)
      : width_(width), height_(height), draw_(std::move(draw)), pixels_(std::move(pixels)) {}
  int width() const { return width_; }
  int height() const { return height_; }
  // Rows first_row .. first_row + count - 1 (within the target) into `out`, RGBA8, width * 4 bytes
  // a row.
  void rows(int first_row, int count, std::uint8_t* out) const;

 private:
  int width_, height_;
  TextureRenderTarget2D::QueuedDraw draw_;  // or, when empty, the pixels
  std::vector<std::uint8_t> pixels_;
};

// export_render_target a band of rows at a time: the PNG file of a `width` x `height` RGBA8 render
// target fed in bands from top to bottom, byte for byte the file export_render_target writes of
// the whole target, so that a long export can be spread over frames. The file is written beside
// its name and comes into place at finish(); a writer let go before that leaves nothing behind.
class RenderTargetPngWriter {
 public:
  // Raises EditorError as export_render_target does (also its test switch), and for a bad shape.
  RenderTargetPngWriter(World* world, int width, int height, const std::string& folder, const std::string& file_name,
                        int png_level = PngOptions{}.level);
  ~RenderTargetPngWriter();
  RenderTargetPngWriter(const RenderTargetPngWriter&) = delete;
  RenderTargetPngWriter& operator=(const RenderTargetPngWriter&) = delete;
  // Appends `rows` rows from `rgba` (RGBA8, the image's width, no padding), and calls `line`, when
  // given, with each row's filtered scan line (what the file's content digest covers).
  void add_rows(const std::uint8_t* rgba, int rows,
                const std::function<void(const std::vector<std::uint8_t>& line)>& line = {});
  // After the last row: writes the rest and renames the file into place.
  void finish();
  int rows_added() const { return static_cast<int>(png_.rows_added()); }

 private:
  void flush();
  PngEncoder png_;
  PartFile file_;
};

struct RenderingLibrary {
  // A new render target of that size and format, cleared to zero. Raises EditorError for a side
  // outside 1..MAX_RENDER_TARGET_SIDE, without a world, or when a test switched
  // "RenderingLibrary.create_render_target2d" off.
  static Ref<TextureRenderTarget2D> create_render_target2d(World* world, int width, int height,
                                                          TextureRenderTargetFormat format);
  // Frees the render target; the handle then reads as destroyed. An empty handle is ignored.
  static void release_render_target2d(const Ref<TextureRenderTarget2D>& rt);
  // Writes the render target as an 8-bit RGBA PNG named `file_name` into `folder` (replacing an
  // older file), deflated at zlib level `png_level` (0..9; the rows and so the content digest do
  // not depend on it). Raises EditorError when the target is gone, the file cannot be written, or a
  // test switched "RenderingLibrary.export_render_target" off.
  static void export_render_target(World* world, const Ref<TextureRenderTarget2D>& rt, const std::string& folder,
                                   const std::string& file_name, int png_level = PngOptions{}.level);
  // Loading an image file as a transient texture and drawing into a render target
  // (headless/canvas.cpp). A file that is missing or no readable PNG gives an empty handle.
  static Ref<Texture2D> import_file_as_texture2d(World* world, const std::string& filename);
  static std::tuple<Ref<Canvas>, Vector2D, DrawToRenderTargetContext> begin_draw_canvas_to_render_target(
      World* world, const Ref<TextureRenderTarget2D>& rt);
  static void end_draw_canvas_to_render_target(World* world, const DrawToRenderTargetContext& context);
  // How many render targets are alive (created and not yet released).
  static std::size_t live_render_targets();
};

}  // namespace unreal
