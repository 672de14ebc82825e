#include "headless/file_write.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "headless/object.hpp"

namespace unreal {

void write_file_whole(const std::string& path, std::string_view bytes) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  const fs::path tmp = target.string() + ".part";
  std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
  if (!f) throw EditorError("cannot write " + path);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  std::error_code ec;
  if (!f) {
    fs::remove(tmp, ec);
    throw EditorError("cannot write " + path);
  }
  fs::rename(tmp, target, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw EditorError("cannot write " + path + ": " + ec.message());
  }
}

bool file_holds(const std::string& path, std::string_view bytes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) != bytes.size())
    return false;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> block(std::size_t{1} << 16);
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = std::min(block.size(), bytes.size() - at);
    if (!in.read(block.data(), static_cast<std::streamsize>(n)) || bytes.compare(at, n, std::string_view(block.data(), n)) != 0)
      return false;
    at += n;
  }
  return in.peek() == std::char_traits<char>::eof();
}

}  // namespace unreal
