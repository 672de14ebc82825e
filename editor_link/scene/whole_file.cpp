#include "editor_link/scene/whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/error.hpp"
#include "headless/part_file.hpp"

namespace corvane_editor {

namespace fs = std::filesystem;

namespace {

// Bytes of one row of a grass file.
constexpr std::uintmax_t WHOLE_GRASS_ROW_BYTES = 40;

std::string whole_ext_of(const fs::path& p) {
  std::string e = p.extension().string();
  for (char& c : e) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return e;
}

// Exactly `n` bytes of the open file from offset `at`.
bool whole_read_at(int fd, std::uintmax_t at, char* out, std::size_t n) {
  while (n > 0) {
    const ssize_t got = ::pread(fd, out, n, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    at += static_cast<std::uintmax_t>(got);
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

std::uint32_t whole_le32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// A binary FBX file: its header, its top-level records each ending past the one before and within
// the file up to the empty record that closes the list, and the footer's closing 16 bytes at the
// very end. Every exporter writes FBX for Blender in binary, so a text file is not one of them.
bool whole_fbx(int f, std::uintmax_t size) {
  static constexpr char MAGIC[23] = "Kaydara FBX Binary  \0\x1a";  // the 23rd byte is the literal's NUL
  static constexpr unsigned char FOOTER_END[16] = {0xf8, 0x5a, 0x8c, 0x6a, 0xde, 0xf5, 0xd9, 0x7e,
                                                   0xec, 0xe9, 0x0c, 0xe3, 0x75, 0x8f, 0x29, 0x0b};
  char head[27];
  if (size < 27 || !whole_read_at(f, 0, head, 27) || std::memcmp(head, MAGIC, sizeof MAGIC) != 0) return false;
  // From version 7.5 on, a record header's three numbers take 8 bytes each, before it 4.
  const std::uintmax_t field = whole_le32(head + 23) >= 7500 ? 8 : 4, header = 3 * field + 1;
  std::uintmax_t pos = 27;
  char rec[25];
  for (;;) {
    if (pos + header > size || !whole_read_at(f, pos, rec, header)) return false;
    std::uintmax_t end = 0;
    for (std::uintmax_t i = field; i-- > 0;) end = end << 8 | static_cast<unsigned char>(rec[i]);
    if (end == 0) break;  // the empty record: the list is complete
    if (end <= pos || end > size) return false;
    pos = end;
  }
  char tail[16];
  return size >= pos + header + sizeof tail && whole_read_at(f, size - sizeof tail, tail, sizeof tail) &&
         std::memcmp(tail, FOOTER_END, sizeof tail) == 0;
}

}  // namespace

std::string temp_name_for(const std::string& path) {
  const fs::path p(path);
  return (p.parent_path() / (p.stem().string() + ".part" + p.extension().string())).string();
}

bool is_temp_name(const std::string& filename) {
  const fs::path p(filename);
  return p.extension() == ".part" || p.stem().extension() == ".part";
}

bool file_whole(const Folder& folder, const std::string& name) {
  // The file itself, opened once: no link followed, and a pipe does not hold the open.
  const Fd f(::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (f.get() < 0 || ::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  const std::string ext = whole_ext_of(name);
  if (ext == ".bin") return size % WHOLE_GRASS_ROW_BYTES == 0;
  if (ext != ".glb" && ext != ".png" && ext != ".fbx") return true;
  if (ext == ".fbx") return whole_fbx(f.get(), size);
  if (ext == ".glb") {
    // Magic, version 2, then the length of the whole file.
    char head[12];
    return size >= 12 && whole_read_at(f.get(), 0, head, 12) && std::memcmp(head, "glTF", 4) == 0 &&
           whole_le32(head + 4) == 2 && whole_le32(head + 8) == size;
  }
  static constexpr unsigned char SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  static constexpr unsigned char IEND[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
  char head[8], tail[12];
  return size >= 20 && whole_read_at(f.get(), 0, head, 8) && std::memcmp(head, SIGNATURE, 8) == 0 &&
         whole_read_at(f.get(), size - 12, tail, 12) && std::memcmp(tail, IEND, 12) == 0;
}

bool write_whole(const Folder& folder, const std::string& name, const std::function<bool(const std::string& tmp)>& write) {
  const std::string tmp = temp_name_for(name);
  // Whatever stands under the temporary name (a leftover of a write cut short, a link, a pipe) goes
  // first: the writer creates its file new and never writes through what was there.
  const auto drop = [&] { ::unlinkat(folder.fd(), tmp.c_str(), 0); };
  drop();
  bool wrote = false;
  try {
    wrote = write(folder.held(tmp));
  } catch (const unreal::WriteError& e) {
    drop();
    throw corvane::Error(unreal::could_not_write(name, e.code));
  } catch (const corvane::Error& e) {
    drop();
    const std::string text = folder.shown(e.what());
    if (text != e.what()) throw corvane::Error(text);
    throw;
  } catch (...) {
    drop();
    throw;
  }
  if (wrote && file_whole(folder, tmp) && ::renameat(folder.fd(), tmp.c_str(), folder.fd(), name.c_str()) == 0) return true;
  drop();
  return false;
}

}  // namespace corvane_editor
