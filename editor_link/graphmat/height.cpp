/*
 * Writes flat grey PNGs by hand (big-endian fields, CRC-checked chunks, zlib data) and turns image
 * files into linear greyscale textures. An import either saves at once or, given a SaveLater,
 * joins that put-back and names its package for the caller to save. _import_height remembers each
 * imported height map in the shared state's height_src record, keyed by asset path, and skips the
 * import while the file's path, modification time and size stay the same and the asset still
 * exists.
 */
#include "editor_link/graphmat/height.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "editor_link/assets/asset_records.hpp"
#include "editor_link/link/cache.hpp"
#include "editor_link/scene/exchange_file.hpp"
#include "editor_link/scene/names.hpp"
#include "editor_link/scene/whole_file.hpp"
#include "headless/asset_query.hpp"
#include "headless/import_task.hpp"
#include "headless/packages.hpp"
#include "headless/textures.hpp"

namespace corvane_editor {
namespace fs = std::filesystem;
using unreal::Ref;

namespace {

// Most significant byte first: 0x01020304 is appended as the bytes 01 02 03 04.
void put32(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
}

// Length, type, data and the CRC-32 of type and data.
void chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  // Exactly four bytes are taken from `type`, so every caller passes a four-letter chunk name.
  const std::string body = std::string(type, 4) + data;
  out += body;
  put32(out, static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

void _png_gray8(const std::string& fn, long long w, long long h, long long value) {
  // The range checks come before any allocation, so an oversized request never builds its buffer.
  if (value < 0 || value > 255) throw corvane::Error("grey value " + std::to_string(value) + " is outside 0 to 255");
  if (w < 1 || h < 1 || w > MAX_HEIGHT_SIDE_PX || h > MAX_HEIGHT_SIDE_PX)
    throw corvane::Error("grey image size " + std::to_string(w) + " x " + std::to_string(h) + " is outside 1 to " +
                         std::to_string(MAX_HEIGHT_SIDE_PX));
  std::string raw;
  // Each row is one filter byte plus w pixels: the 4 x 4 default is 5 x 4 = 20 raw bytes.
  raw.reserve(static_cast<std::size_t>((w + 1) * h));
  for (long long y = 0; y < h; ++y) {
    raw += '\0';
    raw.append(static_cast<std::size_t>(w), static_cast<char>(value));
  }
  // compressBound is zlib's worst case; compress2 lowers `n` to the length it wrote, which the
  // resize below keeps.
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  std::string z(n, '\0');
  if (compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    throw corvane::Error("cannot compress the grey image");
  z.resize(n);

  std::string ihdr;
  put32(ihdr, static_cast<std::uint32_t>(w));
  put32(ihdr, static_cast<std::uint32_t>(h));
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");

  // Never through a link, and a pipe under the name fails rather than holding the open.
  const Fd f(::open(fn.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
  struct stat st {};
  if (f.get() < 0) throw corvane::Error("cannot open " + fn + ": " + std::strerror(errno));
  // A name that opened but is not a regular file is refused before any byte is written.
  if (::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw corvane::Error("cannot open " + fn + ": not a file");
  // write may take only part of the buffer, so the loop continues from `at`; an interrupted call
  // is retried, and zero or an error raises rather than looping forever.
  for (std::size_t at = 0; at < png.size();) {
    const ssize_t n = ::write(f.get(), png.data() + at, png.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw corvane::Error("cannot write " + fn);
    at += static_cast<std::size_t>(n);
  }
}

void _height_settings(const Ref<unreal::Object>& t) {
  std::vector<std::pair<std::string, std::any>> changes;
  if (t->get_editor_property<bool>("srgb") != false) changes.emplace_back("srgb", false);
  const auto grey = unreal::TextureCompressionSettings::TC_GRAYSCALE;
  if (t->get_editor_property<unreal::TextureCompressionSettings>("compression_settings") != grey)
    changes.emplace_back("compression_settings", grey);
  if (!changes.empty()) t->set_editor_properties(changes);
}

// Without `later` the asset is saved immediately and its new revision recorded under its path
// name.
void SaveLater::save(SaveLater* later, const Ref<unreal::Object>& o) {
  if (!later) {
    unreal::EditorAssetLibrary::save_loaded_asset(o, false);
    new_revision(o->get_path_name());
    return;
  }
  const std::string p = o->get_path_name();
  // A package named twice stays listed once.
  if (std::find(later->saves.begin(), later->saves.end(), p) == later->saves.end()) later->saves.push_back(p);
}

Ref<unreal::Object> _import_texture(const std::string& fn, const std::string& folder, const std::string& name,
                                    bool save, std::vector<std::string>* said, SaveLater* later) {
  auto task = std::make_shared<unreal::AssetImportTask>();
  task->filename = fn;
  task->destination_path = folder;
  task->destination_name = name;
  task->replace_existing = true;
  task->automated = true;
  // With `later` the task never saves; the texture is named in `later->saves` below instead.
  task->save = save && !later;
  unreal::AssetToolsHelpers::get_asset_tools().import_asset_tasks({task});
  if (said) *said = task->warnings;
  // A file the importer did not take leaves an earlier texture of that name as it was: that is not
  // this file's picture.
  const bool took = !task->imported_object_paths.empty();
  // The task is gathered even when nothing was taken, so the put-back sees every import the
  // request attempted.
  if (later) later->task.gather(*task);
  if (!took) return {};
  // After replace_existing, folder/name holds the texture just imported, not an older one.
  Ref<unreal::Object> t = unreal::load_asset(folder + "/" + name);
  if (save && later) SaveLater::save(later, t);
  return t;
}

Ref<unreal::Object> _height_default(SaveLater* later) {
  // A default that already exists is returned as it is, without its settings being applied again.
  if (unreal::EditorAssetLibrary::does_asset_exist(DISP_HEIGHT_DEFAULT)) return unreal::load_asset(DISP_HEIGHT_DEFAULT);
  const Folder ue = link_folder("ue");
  const std::string name = "T_Tremsel_HeightDefault.png";
  // The callback writes the 4 x 4 grey-128 image to the temporary name; _png_gray8 raises on any
  // failure, so reaching `return true` means the file is complete.
  if (!write_whole(ue, name, [](const std::string& tmp) {
        _png_gray8(tmp, 4, 4, 128);
        return true;
      }))
    throw corvane::Error("could not write cache/ue/" + name);
  // Read back through the held folder, where it was just written.
  Ref<unreal::Object> t = _import_texture(ue.held(name), MASTER_DIR, "T_Tremsel_HeightDefault", true, nullptr, later);
  // The linear greyscale settings are applied before the save, so the saved asset already has
  // them.
  _height_settings(t);
  SaveLater::save(later, t);
  return t;
}

ExchangeFile _open_height(const std::string& fn) {
  ExchangeFile file = ExchangeFile::open(fn, MAX_HEIGHT_FILE_BYTES);
  check_png_size(file, MAX_HEIGHT_SIDE_PX);
  return file;
}

// Opening first lets a file that breaks the size rules raise before any import; this overload
// never defers its saves.
Ref<unreal::Object> _import_height(const std::string& folder, const std::string& fn, const std::string& name) {
  return _import_height(folder, _open_height(fn), name);
}

Ref<unreal::Object> _import_height(const std::string& folder, const ExchangeFile& file, const std::string& name,
                                   SaveLater* later) {
  const std::string& fn = file.shown();
  // One sanitised name for the look-up and the import, so an empty or unsafe name lands where the
  // next request looks for it.
  const std::string safe = _safe(name.empty() ? fs::path(fn).stem().string() : name, 64);
  // The record key is this package path, the same form put_back_material_import erases after an
  // undo.
  const std::string path = folder + "/" + safe;
  const corvane::Json key = corvane::Json::array({fn, file.mtime_ms(), static_cast<long long>(file.size())});

  S& s = state();
  // height_src is created on first use as an empty object.
  if (!s.height_src) s.height_src = corvane::Json::object();
  Ref<unreal::Object> t;
  corvane::Json& record = *s.height_src;
  std::string why;
  // An import happens when there is no record, the file's key differs, or the asset was deleted
  // since.
  if (!record.contains(path) || record[path] != key || !unreal::EditorAssetLibrary::does_asset_exist(path)) {
    // The importer reads a private copy, not the file as Blender named it.
    const ImportCopy copy = image_copy(import_folder(), file, safe);
    std::vector<std::string> said;
    t = _import_texture(copy.path(), folder, safe, true, &said, later);
    // `why` stays empty on the cached path, so the error below then names only the file.
    why = importer_said(said, copy, file.file_name());
  } else {
    t = unreal::load_asset(path);
  }
  // An asset of another class at the same path also fails, rather than being handed out as a
  // height map.
  if (!t.get() || !t->is_a<unreal::Texture2D>())
    throw corvane::Error("height map " + fs::path(fn).filename().string() + " did not import" + why);
  // Only a picture that imported is remembered: the same file sent again is refused again, not
  // answered with the texture an earlier file left at its name.
  record[path] = key;
  // Applied on the cached path as well, so a texture whose settings were changed by hand is
  // brought back to linear greyscale.
  _height_settings(t);
  return t;
}

}  // namespace corvane_editor
