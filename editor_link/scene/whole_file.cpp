#include "editor_link/scene/whole_file.hpp"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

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

bool whole_read_at(std::ifstream& f, std::streamoff at, char* out, std::size_t n) {
  f.seekg(at);
  return static_cast<bool>(f.read(out, static_cast<std::streamsize>(n)));
}

std::uint32_t whole_le32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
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

bool file_whole(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  const std::string ext = whole_ext_of(path);
  if (ext == ".bin") return size % WHOLE_GRASS_ROW_BYTES == 0;
  if (ext != ".glb" && ext != ".png") return true;
  std::ifstream f(path, std::ios::binary);
  if (ext == ".glb") {
    // Magic, version 2, then the length of the whole file.
    char head[12];
    return size >= 12 && whole_read_at(f, 0, head, 12) && std::memcmp(head, "glTF", 4) == 0 && whole_le32(head + 4) == 2 &&
           whole_le32(head + 8) == size;
  }
  static constexpr unsigned char SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  static constexpr unsigned char IEND[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
  char head[8], tail[12];
  return size >= 20 && whole_read_at(f, 0, head, 8) && std::memcmp(head, SIGNATURE, 8) == 0 &&
         whole_read_at(f, static_cast<std::streamoff>(size - 12), tail, 12) && std::memcmp(tail, IEND, 12) == 0;
}

bool write_whole(const std::string& path, const std::function<bool(const std::string& tmp)>& write) {
  const std::string tmp = temp_name_for(path);
  std::error_code ec;
  fs::remove(tmp, ec);  // a leftover of a write that was cut short
  bool wrote = false;
  try {
    wrote = write(tmp);
  } catch (...) {
    fs::remove(tmp, ec);
    throw;
  }
  if (wrote && file_whole(tmp)) {
    fs::rename(tmp, path, ec);
    if (!ec) return true;
  }
  fs::remove(tmp, ec);
  return false;
}

}  // namespace corvane_editor
