#include "headless/textures.hpp"

#include <spng.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "headless/asset_query.hpp"
#include "headless/editor.hpp"

namespace unreal {
namespace {

struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// Decodes a PNG file to 8-bit RGBA; the reason on failure. The image size is checked before any
// pixel buffer is allocated.
bool decode_png(const std::string& file, Decoded& out, std::string& why) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!f) {
    why = "cannot open " + file;
    return false;
  }
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), &spng_ctx_free);
  if (!ctx) {
    why = "out of memory";
    return false;
  }
  spng_set_image_limits(ctx.get(), MAX_IMPORT_IMAGE_SIDE, MAX_IMPORT_IMAGE_SIDE);
  spng_set_chunk_limits(ctx.get(), 1u << 24, 1u << 26);
  spng_set_png_file(ctx.get(), f.get());
  spng_ihdr ihdr{};
  if (int e = spng_get_ihdr(ctx.get(), &ihdr)) {
    why = std::string("not a readable PNG (") + spng_strerror(e) + ")";
    return false;
  }
  if (ihdr.width > MAX_IMPORT_IMAGE_SIDE || ihdr.height > MAX_IMPORT_IMAGE_SIDE) {
    why = "image of " + std::to_string(ihdr.width) + " x " + std::to_string(ihdr.height) + " pixels is too large";
    return false;
  }
  size_t size = 0;
  if (int e = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) {
    why = std::string("not a readable PNG (") + spng_strerror(e) + ")";
    return false;
  }
  out.rgba.resize(size);
  if (int e = spng_decode_image(ctx.get(), out.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) {
    why = std::string("not a readable PNG (") + spng_strerror(e) + ")";
    return false;
  }
  out.width = static_cast<int>(ihdr.width);
  out.height = static_cast<int>(ihdr.height);
  return true;
}

std::string stem_of(const std::string& file) { return std::filesystem::path(file).stem().string(); }

}  // namespace

UNREAL_DEFINE_CLASS(Texture, k.def("srgb", &Texture::srgb); k.def("compression_settings", &Texture::compression_settings);
                    k.def("mip_gen_settings", &Texture::mip_gen_settings); k.def("never_stream", &Texture::never_stream);
                    k.def("filter", &Texture::filter); k.def("defer_compression", &Texture::defer_compression))
UNREAL_DEFINE_CLASS(Texture2D, k.def("address_x", &Texture2D::address_x); k.def("address_y", &Texture2D::address_y))

void import_image_task(AssetImportTask& task) {
  AssetImportTask* t = &task;
  {
    t->imported_object_paths.clear();
    const std::string name = t->destination_name.empty() ? stem_of(t->filename) : t->destination_name;
    const std::string package = t->destination_path + "/" + name;
    const std::string object_path = package + "." + name;
    Decoded img;
    std::string why;
    if (!decode_png(t->filename, img, why)) {
      log_error("Import of " + t->filename + " failed: " + why);
      return;
    }
    Ref<Object> existing = editor().find_asset(object_path);
    if (!existing.is_none()) {
      if (!t->replace_existing) {
        log_warning("Import of " + t->filename + " skipped: " + object_path + " exists");
        return;
      }
      if (!existing->is_a<Texture2D>()) editor().delete_asset(object_path);
    }
    auto tex = editor().create_asset<Texture2D>(package);
    tex->width = img.width;
    tex->height = img.height;
    tex->rgba = std::move(img.rgba);
    tex->source_file = t->filename;
    ++tex->imports;
    tex->dirty = true;
    t->imported_object_paths.push_back(object_path);
    if (t->save) EditorAssetLibrary::save_asset(object_path, false);
  }
}

Ref<Object> AssetTools::create_asset(const std::string& name, const std::string& package_path, const Class& cls) const {
  editor().faults.check("AssetTools.create_asset");
  const std::string package = package_path + "/" + name;
  if (!editor().find_asset(package + "." + name).is_none()) return {};
  Ref<Object> a = editor().create_asset(cls, package);
  if (auto* asset = dynamic_cast<Asset*>(a.get())) asset->dirty = true;
  return a;
}

}  // namespace unreal
