#include "headless/file_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool reuse_file(const std::string& path, std::string_view bytes) {
  // Opened once, no link followed, and checked as opened: a link or anything but a regular file of
  // that name is not taken for the file, and is replaced by the write that follows.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) == bytes.size();
  std::vector<char> block(std::size_t{1} << 16);
  for (std::size_t at = 0; same && at < bytes.size();) {
    const ssize_t n = ::read(fd, block.data(), std::min(block.size(), bytes.size() - at));
    same = n > 0 && bytes.compare(at, static_cast<std::size_t>(n), std::string_view(block.data(), static_cast<std::size_t>(n))) == 0;
    at += n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  // A failure to set the times leaves the file as old as it was; it still holds the bytes.
  if (same) ::futimens(fd, nullptr);
  ::close(fd);
  return same;
}

}  // namespace unreal
