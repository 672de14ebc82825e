#include "headless/rendering.hpp"

#include <algorithm>
#include <filesystem>

#include "headless/editor.hpp"
#include "headless/png_write.hpp"

namespace unreal {

Ref<TextureRenderTarget2D> RenderingLibrary::create_render_target2d(World* world, int width, int height,
                                                                    TextureRenderTargetFormat format) {
  editor().faults.check("RenderingLibrary.create_render_target2d");
  if (!world) throw EditorError("create_render_target2d: no world");
  if (width < 1 || height < 1 || width > MAX_RENDER_TARGET_SIDE || height > MAX_RENDER_TARGET_SIDE)
    throw EditorError("create_render_target2d: size " + std::to_string(width) + "x" + std::to_string(height) +
                      " is out of range");
  auto rt = std::make_shared<TextureRenderTarget2D>();
  rt->set_name("TextureRenderTarget2D_" + std::to_string(editor().render_targets.size()));
  rt->size_x = width;
  rt->size_y = height;
  rt->render_target_format = format;
  rt->srgb = format == TextureRenderTargetFormat::RTF_RGBA8_SRGB;
  rt->rgba.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  editor().render_targets.push_back(rt);
  return Ref<TextureRenderTarget2D>(rt);
}

void RenderingLibrary::release_render_target2d(const Ref<TextureRenderTarget2D>& rt) {
  auto& live = editor().render_targets;
  const Object* p = rt.get();
  live.erase(std::remove_if(live.begin(), live.end(), [&](const auto& o) { return o.get() == p; }), live.end());
}

void RenderingLibrary::export_render_target(World*, const Ref<TextureRenderTarget2D>& rt, const std::string& folder,
                                            const std::string& file_name, int png_level) {
  editor().faults.check("RenderingLibrary.export_render_target");
  TextureRenderTarget2D* target = rt.get();
  if (!target) throw EditorError("export_render_target: the render target is gone");
  const std::string path = (std::filesystem::path(folder) / file_name).string();
  write_png(path, static_cast<std::uint32_t>(target->size_x), static_cast<std::uint32_t>(target->size_y), 4, 8,
            target->rgba.data(),
            PngOptions{.filter = RENDER_TARGET_PNG_FILTER, .level = png_level});
}

std::size_t RenderingLibrary::live_render_targets() { return editor().render_targets.size(); }

UNREAL_DEFINE_CLASS(TextureRenderTarget2D, k.def("size_x", &TextureRenderTarget2D::size_x)
                                              .def("size_y", &TextureRenderTarget2D::size_y)
                                              .def("render_target_format",
                                                   &TextureRenderTarget2D::render_target_format))

}  // namespace unreal
