/*
 * Creates render targets and keeps each in the editor's live list until it is released, and writes
 * their pixels as RGBA8 PNG files, either whole or band by band through a streaming encoder into a
 * part file. A target holds at most one queued draw plus a per-row drawn flag and a count of
 * undrawn rows. Reads run the draw lazily: rows() draws only its band, pixels() draws everything.
 * A readback either takes over a draw nothing has run yet or copies the drawn pixels.
 */
#include "headless/rendering.hpp"

#include <algorithm>
#include <filesystem>

#include "headless/editor.hpp"
#include "headless/png_write.hpp"

namespace unreal {

Ref<TextureRenderTarget2D> RenderingLibrary::create_render_target2d(World* world, int width, int height,
                                                                    TextureRenderTargetFormat format) {
  // The fault check runs before the argument checks, so a switched-off call raises even with bad
  // arguments.
  editor().faults.check("RenderingLibrary.create_render_target2d");
  if (!world) throw EditorError("create_render_target2d: no world");
  // Both bounds are inclusive: 16384 is accepted, 16385 and 0 raise.
  if (width < 1 || height < 1 || width > MAX_RENDER_TARGET_SIDE || height > MAX_RENDER_TARGET_SIDE)
    throw EditorError("create_render_target2d: size " + std::to_string(width) + "x" + std::to_string(height) +
                      " is out of range");
  auto rt = std::make_shared<TextureRenderTarget2D>();
  // Numbered by the current live count, so names can repeat: after creating _0 and _1 and
  // releasing one, the next target is named _1 again.
  rt->set_name("TextureRenderTarget2D_" + std::to_string(editor().render_targets.size()));
  rt->size_x = width;
  rt->size_y = height;
  rt->render_target_format = format;
  rt->srgb = format == TextureRenderTargetFormat::RTF_RGBA8_SRGB;
  // Must follow the size assignments, since clear_pixels sizes the buffer from size_x and size_y.
  rt->clear_pixels();
  editor().render_targets.push_back(rt);
  return Ref<TextureRenderTarget2D>(rt);
}

void RenderingLibrary::release_render_target2d(const Ref<TextureRenderTarget2D>& rt) {
  auto& live = editor().render_targets;
  const Object* p = rt.get();
  // Drops every live-list entry holding this same object; a target not in the list leaves it
  // unchanged.
  live.erase(std::remove_if(live.begin(), live.end(), [&](const auto& o) { return o.get() == p; }), live.end());
}

void RenderingLibrary::export_render_target(World*, const Ref<TextureRenderTarget2D>& rt, const std::string& folder,
                                            const std::string& file_name, int png_level) {
  editor().faults.check("RenderingLibrary.export_render_target");
  TextureRenderTarget2D* target = rt.get();
  if (!target) throw EditorError("export_render_target: the render target is gone");
  const std::string path = (std::filesystem::path(folder) / file_name).string();
  // pixels() runs any queued draw first, so the file holds the drawn image.
  write_png(path, static_cast<std::uint32_t>(target->size_x), static_cast<std::uint32_t>(target->size_y), 4, 8,
            target->pixels().data(),
            PngOptions{.filter = RENDER_TARGET_PNG_FILTER, .level = png_level});
}

RenderTargetPngWriter::RenderTargetPngWriter(World*, int width, int height, const std::string& folder,
                                             const std::string& file_name, int png_level)
    : png_((editor().faults.check("RenderingLibrary.export_render_target"), static_cast<std::uint32_t>(width)),
           static_cast<std::uint32_t>(height), 4, 8,
           PngOptions{.filter = RENDER_TARGET_PNG_FILTER, .level = png_level}),
      file_((std::filesystem::path(folder) / file_name).string()) {}

RenderTargetPngWriter::~RenderTargetPngWriter() = default;

void RenderTargetPngWriter::flush() {
  // Clearing after the write keeps the next flush from writing these bytes twice.
  auto& bytes = png_.bytes();
  file_.write(bytes.data(), bytes.size());
  bytes.clear();
}

void RenderTargetPngWriter::add_rows(const std::uint8_t* rgba, int rows,
                                     const std::function<void(const std::vector<std::uint8_t>&)>& line) {
  for (int y = 0; y < rows; ++y) {
    // Each input row starts line_bytes() after the previous one.
    const auto& l = png_.add_row(rgba + static_cast<std::size_t>(y) * png_.line_bytes());
    if (line) line(l);
  }
  flush();
}

void RenderTargetPngWriter::finish() {
  // The encoder must finish first and its last bytes be flushed before the file is finished, or
  // the file would lose its tail.
  png_.finish();
  flush();
  file_.finish();
}

void TextureRenderTarget2D::clear_pixels() {
  // Dropping the queued draw keeps a later read from painting an old capture over the fresh zeros.
  queued_ = nullptr;
  drawn_.clear();
  undrawn_ = 0;
  Pixels fresh;
  // Sized in a freshly made vector and swapped in rather than resizing rgba_, because only a fresh
  // ZeroPages allocation is zero; 16384 x 16384 gives 1,073,741,824 bytes.
  fresh.resize(static_cast<std::size_t>(size_x) * static_cast<std::size_t>(size_y) * 4);
  rgba_.swap(fresh);
}

void TextureRenderTarget2D::queue_draw(QueuedDraw draw) {
  // The earlier draw is finished on its remaining rows so its result is not lost when it is
  // replaced.
  if (queued_) draw_rows(0, size_y);
  queued_ = std::move(draw);
  drawn_.assign(static_cast<std::size_t>(size_y), false);
  undrawn_ = size_y;
}

const std::uint8_t* TextureRenderTarget2D::rows(int first_row, int count) {
  // Written as first_row > size_y - count to avoid overflowing first_row + count: with size_y 10,
  // rows 8+2 pass and 8+3 raise.
  if (first_row < 0 || count < 0 || first_row > size_y - count)
    throw EditorError("render target rows " + std::to_string(first_row) + "+" + std::to_string(count) +
                      " are outside its " + std::to_string(size_y));
  if (queued_) draw_rows(first_row, count);
  return rgba_.data() + static_cast<std::size_t>(first_row) * static_cast<std::size_t>(size_x) * 4;
}

void TextureRenderTarget2D::draw_rows(int first_row, int count) {
  const std::size_t line = static_cast<std::size_t>(size_x) * 4;
  // Calls the draw once per run of consecutive undrawn rows: with flags F T F F T F over rows 0 to
  // 5, the calls cover (0,1), (2,2) and (5,1).
  for (int y = first_row, end = first_row + count; y < end;) {
    if (drawn_[static_cast<std::size_t>(y)]) {
      ++y;
      continue;
    }
    int run = y;
    while (run < end && !drawn_[static_cast<std::size_t>(run)]) drawn_[static_cast<std::size_t>(run++)] = true;
    queued_(rgba_.data() + static_cast<std::size_t>(y) * line, y, run - y);
    undrawn_ -= run - y;
    y = run;
  }
  // Once no row is undrawn, the draw and flags are dropped, so pixels() stops entering draw_rows.
  if (undrawn_ > 0) return;
  queued_ = nullptr;
  drawn_.clear();
}

std::shared_ptr<const RenderTargetReadback> TextureRenderTarget2D::enqueue_readback() {
  // The draw can only be handed over while no row has been drawn; the readback then owns it and
  // the target's pixels stay as they were.
  if (queued_ && undrawn_ == size_y) {
    auto rb = std::make_shared<const RenderTargetReadback>(size_x, size_y, std::move(queued_), std::vector<std::uint8_t>());
    // The target's own pixels are drawn no more: what the draw would have put there is the readback's.
    queued_ = nullptr;
    drawn_.clear();
    undrawn_ = 0;
    return rb;
  }
  // Otherwise pixels() draws the remaining rows and the whole image is copied.
  const auto px = pixels();
  return std::make_shared<const RenderTargetReadback>(size_x, size_y, nullptr, std::vector<std::uint8_t>(px.begin(), px.end()));
}

void RenderTargetReadback::rows(int first_row, int count, std::uint8_t* out) const {
  if (first_row < 0 || count < 0 || first_row > height_ - count)
    throw EditorError("readback rows " + std::to_string(first_row) + "+" + std::to_string(count) + " are outside its " +
                      std::to_string(height_));
  const std::size_t line = static_cast<std::size_t>(width_) * 4;
  // A carried draw writes straight into out; pixels_ is then empty.
  if (draw_) return draw_(out, first_row, count);
  std::copy_n(pixels_.data() + static_cast<std::size_t>(first_row) * line, static_cast<std::size_t>(count) * line, out);
}

std::size_t RenderingLibrary::live_render_targets() { return editor().render_targets.size(); }

UNREAL_DEFINE_CLASS(TextureRenderTarget2D, k.def("size_x", &TextureRenderTarget2D::size_x)
                                              .def("size_y", &TextureRenderTarget2D::size_y)
                                              .def("render_target_format",
                                                   &TextureRenderTarget2D::render_target_format))

}  // namespace unreal
