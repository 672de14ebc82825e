/*
 * Opens files that Blender leaves in the cache's exchange folder, and copies them into the link's
 * import folder without following links to other places. Each path is split into names and walked
 * from an open folder handle with walk and openat, so every step is checked at the moment it is
 * opened. The last name must be a regular file that has only one name and is no larger than the
 * given size. An ExchangeFile keeps its folder handle and its descriptor, so reads and files
 * beside it go through the same handles. copy_to makes a fresh file and refuses a source whose
 * size changes, and the image checks look at a file's first bytes.
 */
#include "editor_link/scene/exchange_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include "common/error.hpp"
#include "editor_link/link/cache.hpp"
#include "editor_link/scene/names.hpp"

namespace corvane_editor {
namespace fs = std::filesystem;

// Told of each step (opened, writing, copied) with the name as it was given or the relative copy
// path; while it is empty, step does nothing.
std::function<void(ExchangeStep, const std::string&)> exchange_file_hook;

namespace {

// The file itself: no link followed, and a pipe or device does not hold the open until someone
// writes to it (it is refused by its kind right after).
constexpr int FILE_FLAGS = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// The largest piece the copy asks the kernel for at once.
constexpr std::uintmax_t COPY_PIECE_BYTES = std::uintmax_t{1} << 24;

std::string errno_text() { return std::strerror(errno); }

void step(ExchangeStep s, const std::string& name) {
  if (exchange_file_hook) exchange_file_hook(s, name);
}

// `p` without a trailing separator, so that it compares element by element.
fs::path without_trailing_slash(fs::path p) {
  // lexically_normal leaves a trailing separator as an empty filename, so "/x/cache/" becomes
  // "/x/cache"; the root "/" stays as it is, because its parent is itself.
  p = p.lexically_normal();
  return p.has_filename() || p == p.root_path() ? p : p.parent_path();
}

// The part of `p` below `root`, or nothing when `p` does not lie below it.
std::optional<fs::path> below(const fs::path& p, const fs::path& root) {
  // Example: p "/x/cache/a.blend" with root "/x/cache/" gives "a.blend"; "/x/other" gives
  // "../other" and p equal to root gives ".", and both of these give nothing.
  const fs::path rel = p.lexically_relative(without_trailing_slash(root));
  if (rel.empty() || *rel.begin() == ".." || rel == ".") return std::nullopt;
  return rel;
}

// Callers normalise first, so ".." can only stand at the front; the check refuses that, ".", an
// empty path, and any root or root name.
bool plain_relative(const fs::path& rel) {
  return !rel.empty() && rel.is_relative() && !rel.has_root_name() && *rel.begin() != ".." && rel != ".";
}

}  // namespace

Folder open_folder(const fs::path& dir) {
  std::error_code ec;
  Folder folder = open_path(dir.string(), ec);
  if (ec) throw corvane::Error("exchange folder unavailable: " + ec.message());
  return folder;
}

// Walks the single name from the cache folder, creating it with mode 0755 when it is missing; a
// symbolic-link error here means the name itself is a link.
Folder link_folder(const std::string& name) {
  const Folder root = open_folder(cache_dir());
  std::error_code ec;
  Folder folder = walk(root, std::span(&name, 1), ec, MakeMissing{0755});
  if (ec == std::errc::too_many_symbolic_link_levels)
    throw corvane::Error("the " + name + " folder is a link; nothing is written through it");
  if (ec) {
    // Something else standing where the folder goes keeps it from being made.
    const bool made = !root.kind(name) || ec == std::errc::not_a_directory;
    throw corvane::Error((made ? "cannot make the " : "cannot open the ") + name + " folder cache/" + name + ": " +
                         ec.message());
  }
  return folder;
}

Folder import_folder() { return link_folder("import"); }

// The NUL check comes first because the C calls below would cut the name at the NUL and open a
// different file than the one named.
std::optional<ExchangeFile> ExchangeFile::open_named(std::string_view path, std::uintmax_t max_bytes, bool missing_ok) {
  const std::string shown(path);
  if (shown.find('\0') != std::string::npos) throw corvane::Error("refused a file name with a NUL byte");
  if (shown.empty()) throw corvane::Error("empty file path");
  const Folder folder = open_folder(cache_dir());
  const fs::path p = fs::path(shown).lexically_normal();
  std::optional<fs::path> rel;
  // An absolute path must lie below the folder, compared first as its path is stored and then in
  // its canonical form; a relative path is taken as already below it.
  if (p.is_absolute()) {
    // Blender sends absolute paths, spelt as it was told the folder or as the file system resolves it.
    rel = below(p, folder.path());
    std::error_code ec;
    if (!rel) rel = below(p, fs::canonical(folder.path(), ec));
  } else if (plain_relative(p)) {
    rel = p;
  }
  if (!rel) throw corvane::Error("file outside the exchange folder: " + shown);
  return open_at(folder, *rel, max_bytes, shown, missing_ok);
}

ExchangeFile ExchangeFile::open(std::string_view path, std::uintmax_t max_bytes) {
  // With missing_ok false, open_at raises instead of returning nothing, so the optional always
  // holds a file when it is dereferenced here.
  return std::move(*open_named(path, max_bytes, false));
}

std::optional<ExchangeFile> ExchangeFile::open_if_there(std::string_view path, std::uintmax_t max_bytes) {
  return open_named(path, max_bytes, true);
}

// The relative path is opened from this file's own folder handle dir_, so "tex/a.png" names a file
// in a sub-folder beside it and ".." is refused.
std::optional<ExchangeFile> ExchangeFile::open_beside(const fs::path& rel, std::uintmax_t max_bytes, bool missing_ok) const {
  const fs::path p = rel.lexically_normal();
  if (!plain_relative(p)) throw corvane::Error("refused " + rel.generic_string() + ": not a file beside " + file_name());
  return open_at(dir_, p, max_bytes, rel.generic_string(), missing_ok);
}

ExchangeFile ExchangeFile::beside(const fs::path& rel, std::uintmax_t max_bytes) const {
  return std::move(*open_beside(rel, max_bytes, false));
}

std::optional<ExchangeFile> ExchangeFile::beside_if_there(const fs::path& rel, std::uintmax_t max_bytes) const {
  return open_beside(rel, max_bytes, true);
}

// Walks every name but the last from base without creating anything, then opens the last one with
// FILE_FLAGS; the refused lambda turns each errno into a message or, for a missing file when
// missing_ok is set, into nothing.
std::optional<ExchangeFile> ExchangeFile::open_at(const Folder& base, const fs::path& rel, std::uintmax_t max_bytes,
                                                  const std::string& shown, bool missing_ok) {
  std::vector<std::string> parts;
  for (const fs::path& part : rel) parts.push_back(part.string());
  // A name ending in a separator names a folder.
  if (parts.empty() || parts.back().empty()) throw corvane::Error("not a regular file: " + shown);
  auto refused = [&](int err) -> std::optional<ExchangeFile> {
    if (err == ELOOP) throw corvane::Error("refused a link: " + shown);
    if (err == ENOENT || err == ENOTDIR) {
      if (missing_ok) return std::nullopt;
      throw corvane::Error("file not found: " + shown);
    }
    // ENXIO from the open is reported as a file that is not regular.
    if (err == ENXIO) throw corvane::Error("not a regular file: " + shown);
    throw corvane::Error("cannot open " + shown + ": " + std::strerror(err));
  };
  std::error_code ec;
  Folder dir = walk(base, std::span(parts).first(parts.size() - 1), ec);
  if (ec) return refused(ec.value());
  Fd fd(::openat(dir.fd(), parts.back().c_str(), FILE_FLAGS));
  if (fd.get() < 0) return refused(errno);
  // The kind, link count and size are taken from the open descriptor, so they describe the very
  // file that later reads and copies use.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw corvane::Error("cannot read " + shown + ": " + errno_text());
  if (!S_ISREG(st.st_mode)) throw corvane::Error("not a regular file: " + shown);
  // Another name of the same file could lie anywhere, and be written through while it is read.
  if (st.st_nlink > 1) throw corvane::Error("refused a file with more than one name (a hard link): " + shown);
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  if (size > max_bytes)
    throw corvane::Error("file too large: " + shown + " (" + std::to_string(size) + " bytes, at most " +
                         std::to_string(max_bytes) + ")");
  ExchangeFile f;
  f.dir_ = std::move(dir);
  f.fd_ = std::move(fd);
  f.size_ = size;
  // Whole milliseconds of the modification time: tv_sec 12 with tv_nsec 345678901 gives 12345.
  f.mtime_ms_ = static_cast<long long>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  f.shown_ = shown;
  step(ExchangeStep::opened, shown);
  return f;
}

std::string ExchangeFile::file_name() const { return fs::path(shown_).lexically_normal().filename().string(); }

// pread leaves the descriptor's offset alone, and EINTR retries the same piece; the result is
// shorter than n only when the file ends, so read(0, 26) of a 10-byte file returns 10 bytes.
std::string ExchangeFile::read(std::uintmax_t at, std::size_t n) const {
  std::string out(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd_.get(), out.data() + got, n - got, static_cast<off_t>(at + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw corvane::Error("cannot read " + shown_ + ": " + errno_text());
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  out.resize(got);
  return out;
}

namespace {

// Copies exactly `size` bytes of `in` to `out`, and refuses a source that is no longer a regular
// file of `size` bytes, before, during or after the copy.
void copy_bytes(int in, int out, std::uintmax_t size, const std::string& shown) {
  auto changed = [&](const std::string& how) {
    return corvane::Error("refused " + shown + ": it changed while it was copied (" + how + ")");
  };
  auto check = [&] {
    struct stat st {};
    if (::fstat(in, &st) != 0) throw corvane::Error("cannot read " + shown + ": " + errno_text());
    if (!S_ISREG(st.st_mode)) throw changed("no longer a regular file");
    if (static_cast<std::uintmax_t>(st.st_size) != size)
      throw changed(std::to_string(size) + " bytes when opened, " + std::to_string(st.st_size) + " now");
  };
  // The size is checked before the first byte and again after the last, and the loop refuses early
  // end, so the copy holds exactly the size seen when the file was opened.
  check();
  std::uintmax_t done = 0;
  bool in_kernel = true;
  std::vector<char> buf;
  while (done < size) {
    // At most 16 MiB per call (1 << 24); the memory path reads in buffers of at most 1 MiB.
    const std::size_t want = static_cast<std::size_t>(std::min(size - done, COPY_PIECE_BYTES));
    ssize_t n = -1;
    if (in_kernel) {
      // A local offset is passed for the source, so the source's own offset is not moved, while
      // the copy's offset advances with each write.
      off_t from = static_cast<off_t>(done);
      n = ::copy_file_range(in, &from, out, nullptr, want, 0);
      // Any other error means the kernel copy is not offered for this pair, and the same piece is
      // tried again through memory; EINTR, EIO and ENOSPC instead go on to the checks below.
      if (n < 0 && errno != EINTR && errno != EIO && errno != ENOSPC) {
        in_kernel = false;  // not offered between these files: copied through memory instead
        continue;
      }
    } else {
      buf.resize(std::min<std::size_t>(want, std::size_t{1} << 20));
      n = ::pread(in, buf.data(), buf.size(), static_cast<off_t>(done));
      // write may take only part of the buffer, so it is called again until all n bytes of this
      // piece are written.
      for (ssize_t put = 0; n > 0 && put < n;) {
        const ssize_t w = ::write(out, buf.data() + put, static_cast<std::size_t>(n - put));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) throw corvane::Error("cannot copy " + shown + " for the import: " + errno_text());
        put += w;
      }
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw corvane::Error("cannot copy " + shown + " for the import: " + errno_text());
    // Zero bytes before size is reached means the source became shorter after it was opened.
    if (n == 0) throw changed("it ended after " + std::to_string(done) + " of its " + std::to_string(size) + " bytes");
    done += static_cast<std::uintmax_t>(n);
  }
  char extra = 0;
  // A byte found at offset size means the source grew while it was copied.
  if (::pread(in, &extra, 1, static_cast<off_t>(size)) > 0) throw changed("it grew past its " + std::to_string(size) + " bytes");
  check();
}

}  // namespace

// Creates missing folders with mode 0755 under into, while refusing links, and writes a fresh file
// named by the last part of rel; stopped tells which part the walk failed on, for the error
// message.
ImportCopy ExchangeFile::copy_to(const Folder& into, const fs::path& rel) const {
  const fs::path norm = rel.lexically_normal();
  auto failed = [&](const std::string& why) { return corvane::Error("cannot copy " + shown_ + " for the import: " + why); };
  std::vector<std::string> parts;
  for (const fs::path& part : norm) parts.push_back(part.string());
  if (!plain_relative(norm) || parts.back().empty()) throw failed("no plain name to copy it to");
  std::error_code ec;
  std::size_t stopped = 0;
  Folder dir = walk(into, std::span(parts).first(parts.size() - 1), ec, MakeMissing{0755}, &stopped);
  if (ec == std::errc::too_many_symbolic_link_levels) throw failed(parts[stopped] + " leads out of the import folder");
  // stopped + 1 < parts.size() holds when the walk stopped on a folder name, and that name then
  // leads the message.
  if (ec) throw failed((stopped + 1 < parts.size() ? parts[stopped] + ": " : "") + ec.message());
  step(ExchangeStep::writing, norm.generic_string());
  // Whatever stood in the copy's place goes first: writing over it would follow a link put there.
  // The copy is then made only where nothing is; a name that appears meanwhile is not written.
  const char* name = parts.back().c_str();
  // ENOENT is fine, because there was nothing to remove; any other failure leaves the name taken,
  // so the copy is not made.
  if (::unlinkat(dir.fd(), name, 0) != 0 && errno != ENOENT) throw failed(parts.back() + " is in the way: " + errno_text());
  // Held open for reading too: what the link reads back of the copy is read from this open file.
  Fd out(::openat(dir.fd(), name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (out.get() < 0) throw failed(errno_text());
  try {
    copy_bytes(fd_.get(), out.get(), size_, shown_);
  } catch (...) {
    ::unlinkat(dir.fd(), name, 0);
    throw;
  }
  ImportCopy copy;
  copy.name_ = parts.back();
  copy.dir_ = std::move(dir);
  copy.fd_ = std::move(out);
  step(ExchangeStep::copied, norm.generic_string());
  return copy;
}

// The extension comes from the source's file name in lower case, so "Tex.PNG" copied under name
// "wood" goes to "images/" + _safe("wood", 64) + ".png".
ImportCopy image_copy(const Folder& import, const ExchangeFile& file, std::string_view name) {
  std::string ext = fs::path(file.file_name()).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return file.copy_to(import, fs::path("images") / (_safe(name, 64) + ext));
}

// Replaces the temporary copy's name with the name Blender used in each importer message, and
// joins them as " (a; b)"; no messages give an empty string.
std::string importer_said(const std::vector<std::string>& said, const ImportCopy& copy, const std::string& shown) {
  std::string out;
  for (std::string w : said) {
    // After a replacement the search resumes past the inserted name, so a shown name that contains
    // the copy's name is not replaced again.
    for (std::size_t at = w.find(copy.name()); at != std::string::npos; at = w.find(copy.name(), at + shown.size()))
      w.replace(at, copy.name().size(), shown);
    out += (out.empty() ? " (" : "; ") + w;
  }
  return out.empty() ? out : out + ")";
}

PngHeader png_header(const ExchangeFile& file) {
  // A PNG starts with its 8-byte signature, then the first chunk's 4-byte length and its type
  // "IHDR" at offset 12; a file shorter than 26 bytes fails the size test.
  const std::string h = file.read(0, 26);
  static constexpr unsigned char SIG[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(h[at]); };
  if (h.size() < 26 || !std::equal(SIG, SIG + 8, h.begin(), [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); }) ||
      h.compare(12, 4, "IHDR") != 0)
    throw corvane::Error("not a PNG file: " + file.file_name());
  // Big-endian: the bytes 00 00 04 00 give 1024. The width is at offset 16, the height at 20, and
  // the single bytes at 24 and 25 follow.
  auto be32 = [&](std::size_t at) {
    return std::uint32_t(byte(at)) << 24 | std::uint32_t(byte(at + 1)) << 16 | std::uint32_t(byte(at + 2)) << 8 | byte(at + 3);
  };
  return {be32(16), be32(20), byte(24), byte(25)};
}

void check_png_size(const ExchangeFile& file, std::uint32_t max_side) {
  const PngHeader h = png_header(file);
  // Both sides must lie in 1..max_side: 4096 x 0 is refused, and so is 5000 x 10 when max_side is
  // 4096.
  if (h.width == 0 || h.height == 0 || h.width > max_side || h.height > max_side)
    throw corvane::Error("image size " + std::to_string(h.width) + " x " + std::to_string(h.height) + " of " +
                         file.file_name() + " is outside 1 to " + std::to_string(max_side) + " pixels");
}

void check_image_file(const ExchangeFile& file, std::uint32_t max_side) {
  // A file shorter than three bytes matches neither start and is refused; a JPEG start returns at
  // once, and a PNG start goes on to the size check.
  const std::string h = file.read(0, 3);
  auto is = [&](std::size_t at, unsigned char c) { return static_cast<unsigned char>(h[at]) == c; };
  if (h.size() == 3 && is(0, 0xFF) && is(1, 0xD8) && is(2, 0xFF)) return;
  if (h.size() == 3 && is(0, 0x89) && is(1, 'P') && is(2, 'N')) return check_png_size(file, max_side);
  throw corvane::Error("not a PNG or JPEG file: " + file.file_name());
}

}  // namespace corvane_editor
