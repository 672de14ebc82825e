#pragma once
// Files that Blender hands over through the exchange folder, and the files they name (a glTF's
// images and buffers), are opened here, once for every caller: each is opened a single time,
// relative to a handle of its folder, no link followed and never blocking, and the open file is
// checked (a regular file of one name, within the caller's size cap). Everything after reads from
// that open file, or from a private copy written from it; the name is never looked up again.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor_link/scene/folders.hpp"

namespace corvane_editor {

// The largest mesh or rig file that Blender may hand over for an import.
inline constexpr std::uintmax_t MAX_IMPORT_FILE_BYTES = std::uintmax_t{2} << 30;

// The link's own folder `dir` (the exchange folder), its own path taken as it is, held open: files
// below it are opened and created relative to its handle, so a folder swapped for a link after it
// was opened changes nothing. Raises corvane::Error when it cannot be opened.
Folder open_folder(const std::filesystem::path& dir);

// The exchange folder's sub-folder `name` ("ue", "terrain", "grass", "import"), made when missing,
// opened from the exchange folder's handle, never through a link: where the files the link writes
// are created. Raises corvane::Error naming the folder as Blender knows it ("cache/<name>") when it
// is a link or cannot be made or opened.
Folder link_folder(const std::string& name);

// The exchange folder's "import" sub-folder, as link_folder: where the private copies that
// importers read are written. Opened once per request; every copy of the request is made below it.
Folder import_folder();

// A private copy the link made below the import folder (ExchangeFile::copy_to), held: the folder it
// lies in and the copy itself stay open with it, so whatever is renamed on the way to it or into its
// place once it is made, the importer and the link read this copy or refuse. Move-only.
class ImportCopy {
 public:
  // For importers that take a file name: the copy's name through its held folder
  // ("/proc/self/fd/<folder handle>/<name>"), whose last part carries the copy's extension, by which
  // the importers choose their reader. They open that last part as every import opens its file
  // (headless/import_open.hpp): no link followed, never waiting, only a regular file of one name.
  std::string path() const { return dir_.held(name_); }
  // The copy itself ("/proc/self/fd/<copy handle>"), for what the link reads back of it.
  std::string own() const { return "/proc/self/fd/" + std::to_string(fd_.get()); }
  // The folder the copy lies in, held: the files a ".gltf" names are copied below it.
  const Folder& folder() const { return dir_; }
  // Its last part ("Chair.glb").
  const std::string& name() const { return name_; }

 private:
  friend class ExchangeFile;
  Folder dir_;
  Fd fd_;
  std::string name_;
};

// One exchange file, opened and checked. Move-only; closed with it.
class ExchangeFile {
 public:
  // Opens `path` as Blender named it: absolute (inside the exchange folder) or relative to that
  // folder. Raises corvane::Error, naming `path`, when it leads outside the folder, through a link,
  // to nothing, to anything but a regular file of one name, or to more than `max_bytes`.
  static ExchangeFile open(std::string_view path, std::uintmax_t max_bytes);
  // As open, with nothing (rather than an error) when no file of that name is there.
  static std::optional<ExchangeFile> open_if_there(std::string_view path, std::uintmax_t max_bytes);
  // A file that this one names (a glTF URI, percent-decoded), relative to this file's own folder
  // and held below it; errors name it `rel` as written.
  ExchangeFile beside(const std::filesystem::path& rel, std::uintmax_t max_bytes) const;
  // As beside, with nothing when no file of that name is there.
  std::optional<ExchangeFile> beside_if_there(const std::filesystem::path& rel, std::uintmax_t max_bytes) const;

  // The name the file came by, as Blender wrote it: what every error text shows.
  const std::string& shown() const { return shown_; }
  // Its last part ("rock.png"), with no folder of this machine in it.
  std::string file_name() const;
  std::uintmax_t size() const { return size_; }
  // When it was last written, in milliseconds since 1970, as the open file says.
  long long mtime_ms() const { return mtime_ms_; }
  // The folder the file lies in, held open.
  int folder_fd() const { return dir_.fd(); }
  int fd() const { return fd_.get(); }

  // Up to `n` bytes from offset `at` (fewer at the end). Raises corvane::Error when it cannot read.
  std::string read(std::uintmax_t at, std::size_t n) const;

  // Writes the file's bytes to a new file `rel` (a plain relative path) below `into`, its folders
  // made and opened without following links, whatever stood at `rel` removed first, and returns
  // the copy, held. The size cap holds while copying: a file that changes kind or size between
  // its open and the end of the copy is refused (corvane::Error naming it) and no copy is left.
  ImportCopy copy_to(const Folder& into, const std::filesystem::path& rel) const;

 private:
  ExchangeFile() = default;
  static std::optional<ExchangeFile> open_named(std::string_view path, std::uintmax_t max_bytes, bool missing_ok);
  std::optional<ExchangeFile> open_beside(const std::filesystem::path& rel, std::uintmax_t max_bytes, bool missing_ok) const;
  static std::optional<ExchangeFile> open_at(const Folder& base, const std::filesystem::path& rel, std::uintmax_t max_bytes,
                                             const std::string& shown, bool missing_ok);
  Folder dir_;
  Fd fd_;
  std::uintmax_t size_ = 0;
  long long mtime_ms_ = 0;
  std::string shown_;
};

// The private copy an image importer reads: `file` copied to "images/<name><ext>" below the import
// folder `import`, <name> made safe and <ext> the file's own extension in lower case.
ImportCopy image_copy(const Folder& import, const ExchangeFile& file, std::string_view name);

// What an importer said of `copy` (its warnings) told of Blender's file `shown`, the copy's name
// replaced: " (<first>; <second>...)" to follow a refusal, or nothing when it said nothing.
std::string importer_said(const std::vector<std::string>& said, const ImportCopy& copy, const std::string& shown);

// Where a test steps in between an open and its use: `opened` after a file has been opened and
// checked, `writing` after the folder of a copy has been opened and before the copy is made,
// `copied` once the copy is made, before anything reads it; `name` is the file's shown name, or the
// copy's relative path.
enum class ExchangeStep { opened, writing, copied };
extern std::function<void(ExchangeStep, const std::string& name)> exchange_file_hook;

// What a PNG's IHDR chunk says about its image.
struct PngHeader {
  std::uint32_t width = 0, height = 0;
  int bit_depth = 0;   // bits per sample: 1, 2, 4, 8 or 16
  int color_type = 0;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
};

// Reads only the header of the PNG file `file`. Raises corvane::Error when it is not a PNG.
PngHeader png_header(const ExchangeFile& file);

// Reads only the header of the PNG file `file` and raises corvane::Error when it is not a PNG or
// either side exceeds `max_side` pixels.
void check_png_size(const ExchangeFile& file, std::uint32_t max_side);

// An image file as the texture importer reads it, told by its first bytes: a PNG (its header
// checked as check_png_size does) or a JPEG (whose size the importer checks before decoding).
// Raises corvane::Error naming the file for anything else.
void check_image_file(const ExchangeFile& file, std::uint32_t max_side);

}  // namespace corvane_editor
