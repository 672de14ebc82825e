#include "headless/textures.hpp"

#include <spng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "headless/asset_query.hpp"
#include "headless/editor.hpp"
#include "headless/import_open.hpp"
#include "headless/import_undo.hpp"

namespace unreal {
namespace {

// Image files larger than this are refused before they are read.
constexpr std::uintmax_t MAX_IMPORT_IMAGE_BYTES = std::uintmax_t{256} << 20;

bool is_png(const std::uint8_t* d, std::size_t n) {
  static constexpr std::uint8_t SIG[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return n >= 8 && std::equal(SIG, SIG + 8, d);
}
bool is_jpeg(const std::uint8_t* d, std::size_t n) { return n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF; }

// Whether a w x h image may be decoded: within the side cap and the caller's pixel budget.
bool size_allowed(std::uint64_t w, std::uint64_t h, std::uint64_t max_pixels, std::string& why) {
  if (w == 0 || h == 0 || w > MAX_IMPORT_IMAGE_SIDE || h > MAX_IMPORT_IMAGE_SIDE || w * h > max_pixels) {
    why = "image of " + std::to_string(w) + " x " + std::to_string(h) + " pixels is too large";
    return false;
  }
  return true;
}

// Deflate codes at most 258 bytes in a two-bit code, so a PNG's image data holds at most 1032 times
// its compressed size (whatever other chunks the file has only lower that).
constexpr std::uint64_t MAX_DEFLATE_RATIO = 1032;

// The bytes of a PNG's filtered rows: what its image data must inflate to (interlaced images
// add a filter byte per row of each pass, far below the ratio's slack).
std::uint64_t png_row_bytes(const spng_ihdr& h) {
  static constexpr int SAMPLES[7] = {1, 0, 3, 1, 2, 0, 4};  // by colour type
  const int samples = h.color_type < 7 ? SAMPLES[h.color_type] : 0;
  const std::uint64_t bits = std::uint64_t(h.width) * std::uint64_t(samples ? samples : 1) * h.bit_depth;
  return std::uint64_t(h.height) * (1 + (bits + 7) / 8);
}

// The one edge of every PNG read from outside: every chunk's CRC is checked, critical and
// ancillary alike, and the file must run on to its IEND chunk; a file cut short or damaged on the
// way is refused, never taken for the picture it would have been.
bool decode_png(const std::uint8_t* data, std::size_t n, DecodedImage& out, std::string& why, std::uint64_t max_pixels) {
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), &spng_ctx_free);
  if (!ctx) {
    why = "out of memory";
    return false;
  }
  auto unreadable = [&](int e) {
    why = std::string("not a readable PNG (") + spng_strerror(e) + ")";
    return false;
  };
  spng_set_chunk_limits(ctx.get(), 1u << 24, 1u << 26);
  spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  spng_set_png_buffer(ctx.get(), data, n);
  spng_ihdr ihdr{};
  // The size caps are checked here, on the header, rather than as the library's limits: its refusal
  // would not say how large the picture is.
  if (int e = spng_get_ihdr(ctx.get(), &ihdr)) return unreadable(e);
  if (!size_allowed(ihdr.width, ihdr.height, max_pixels, why)) return false;
  if (png_row_bytes(ihdr) > MAX_DEFLATE_RATIO * n) {
    why = "PNG of " + std::to_string(ihdr.width) + " x " + std::to_string(ihdr.height) + " pixels in only " +
          std::to_string(n) + " bytes: more than its data can hold";
    return false;
  }
  size_t size = 0;
  if (int e = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) return unreadable(e);
  out.rgba.resize(size);
  if (int e = spng_decode_image(ctx.get(), out.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) {
    out.rgba.clear();
    return unreadable(e);
  }
  // The chunks after the image, up to IEND: their CRCs, and the end itself.
  if (int e = spng_decode_chunks(ctx.get())) {
    out.rgba.clear();
    return unreadable(e);
  }
  out.width = static_cast<int>(ihdr.width);
  out.height = static_cast<int>(ihdr.height);
  return true;
}

// libjpeg-turbo rather than a single-header decoder: JPEG from outside is hostile, and the header
// decoders fault on some damaged files. A warning (a damaged or cut file) is refused too, since
// the pixels it leaves are not the picture.
bool decode_jpeg(const std::uint8_t* data, std::size_t n, DecodedImage& out, std::string& why, std::uint64_t max_pixels) {
  if (n > static_cast<std::size_t>(INT_MAX)) {
    why = "JPEG file too large";
    return false;
  }
  std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitDecompress(), &tjDestroy);
  if (!tj) {
    why = "no JPEG decoder";
    return false;
  }
  auto failed = [&] {
    why = std::string("not a readable JPEG (") + tjGetErrorStr2(tj.get()) + ")";
    return false;
  };
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.get(), data, static_cast<unsigned long>(n), &w, &h, &subsamp, &colorspace) != 0)
    return failed();
  if (w <= 0 || h <= 0 || !size_allowed(std::uint64_t(w), std::uint64_t(h), max_pixels, why)) {
    if (why.empty()) why = "not a readable JPEG (no size)";
    return false;
  }
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  if (tjDecompress2(tj.get(), data, static_cast<unsigned long>(n), px.data(), w, 0, h, TJPF_RGBA, TJFLAG_STOPONWARNING) != 0)
    return failed();
  out.width = w;
  out.height = h;
  out.rgba = std::move(px);
  return true;
}

// Decodes the image file `file`, opened as every import opens its file; `source` receives the
// name the file system gives it, for the texture to record.
bool decode_file(const std::string& file, DecodedImage& out, std::string& why, std::string* source = nullptr) {
  const std::string name = std::filesystem::path(file).filename().string();
  std::string open_why;
  const std::optional<ImportFile> f = ImportFile::open(file, open_why);
  if (!f) {
    why = "cannot open " + name + ": " + open_why;
    return false;
  }
  if (f->size() > MAX_IMPORT_IMAGE_BYTES) {
    why = "file of " + std::to_string(f->size()) + " bytes is too large";
    return false;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(f->size()));
  if (!f->read(bytes.data(), bytes.size(), open_why)) {
    why = "cannot read " + name + ": " + open_why;
    return false;
  }
  if (source) *source = f->resolved();
  return decode_image_bytes(bytes.data(), bytes.size(), out, why);
}

std::string stem_of(const std::string& file) { return std::filesystem::path(file).stem().string(); }

}  // namespace

bool decode_image_bytes(const std::uint8_t* data, std::size_t size, DecodedImage& out, std::string& why,
                        std::uint64_t max_pixels) {
  if (is_png(data, size)) return decode_png(data, size, out, why, max_pixels);
  if (is_jpeg(data, size)) return decode_jpeg(data, size, out, why, max_pixels);
  why = "not a PNG or JPEG image";
  return false;
}

bool decode_png_file(const std::string& file, int& width, int& height, std::vector<std::uint8_t>& rgba,
                     std::string& why, std::string* source) {
  DecodedImage d;
  if (!decode_file(file, d, why, source)) return false;
  width = d.width;
  height = d.height;
  rgba = std::move(d.rgba);
  return true;
}

bool is_image_extension(const std::string& ext) { return ext == ".png" || ext == ".jpg" || ext == ".jpeg"; }

UNREAL_DEFINE_CLASS(Texture, k.def("srgb", &Texture::srgb); k.def("compression_settings", &Texture::compression_settings);
                    k.def("flip_green_channel", &Texture::flip_green_channel); k.def("mip_gen_settings", &Texture::mip_gen_settings);
                    k.def("never_stream", &Texture::never_stream); k.def("filter", &Texture::filter);
                    k.def("defer_compression", &Texture::defer_compression))
UNREAL_DEFINE_CLASS(Texture2D, k.def("address_x", &Texture2D::address_x); k.def("address_y", &Texture2D::address_y))

void import_image_task(AssetImportTask& t, ImportUndo& undo) {
  t.imported_object_paths.clear();
  t.warnings.clear();
  const std::string name = t.destination_name.empty() ? stem_of(t.filename) : t.destination_name;
  const std::string package = t.destination_path + "/" + name;
  const std::string object_path = package + "." + name;
  DecodedImage img;
  std::string why, source;
  if (!decode_file(t.filename, img, why, &source)) {
    log_error("Import of " + t.filename + " failed: " + why);
    t.warnings.push_back("image " + name + " not imported: " + why);
    return;
  }
  Ref<Object> existing = editor().find_asset(object_path);
  if (!existing.is_none()) {
    if (!t.replace_existing) {
      log_warning("Import of " + t.filename + " skipped: " + object_path + " exists");
      return;
    }
    if (!existing->is_a<Texture2D>()) {
      undo.replaced.push_back(existing.lock());
      editor().delete_asset(object_path);
    }
  }
  auto tex = editor().create_asset<Texture2D>(package);
  if (existing.is_none() || !existing->is_a<Texture2D>()) {
    undo.made.push_back(object_path);
    undo.seen.insert(tex.get());
  } else {
    undo.keep(*tex, &Texture2D::rgba);
    // A replacing import sets the texture up as a new import would; callers restore what they keep.
    const Texture2D fresh;
    tex->srgb = fresh.srgb;
    tex->compression_settings = fresh.compression_settings;
    tex->flip_green_channel = fresh.flip_green_channel;
    tex->filter = fresh.filter;
    tex->defer_compression = fresh.defer_compression;
    tex->address_x = fresh.address_x;
    tex->address_y = fresh.address_y;
  }
  tex->width = img.width;
  tex->height = img.height;
  tex->rgba = std::move(img.rgba);
  tex->source_file = source;
  ++tex->imports;
  tex->dirty = true;
  t.imported_object_paths.push_back(object_path);
  if (t.save) EditorAssetLibrary::save_asset(object_path, false);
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
