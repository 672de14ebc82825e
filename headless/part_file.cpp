#include "headless/part_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "headless/held_files.hpp"

namespace unreal {

std::string write_failure(const std::error_code& ec) {
  if (ec == std::errc::no_space_on_device) return "the disk is full";
#ifdef EDQUOT
  if (ec.category() == std::generic_category() && ec.value() == EDQUOT) return "the disk quota is used up";
#endif
  if (ec == std::errc::read_only_file_system || ec == std::errc::permission_denied) return "read-only";
  if (ec == std::errc::is_a_directory) return "a folder is in its place";
  return ec.message();
}

std::string could_not_write(const std::string& what, const std::error_code& ec) {
  return "could not write " + what + ": " + write_failure(ec);
}

std::string cannot_write(const std::string& path, const std::error_code& ec) {
  return "cannot write " + path + ": " + write_failure(ec);
}

WriteError::WriteError(std::string file, std::error_code why)
    : EditorError(cannot_write(file, why)), path(std::move(file)), code(why) {}

namespace {
std::error_code last_error() { return {errno, std::generic_category()}; }

bool swap_files(const std::string& a, const std::string& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}
}  // namespace

int create_new(const std::string& path) {
  ::unlink(path.c_str());
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
}

PartFile::PartFile(std::string path) : path_(std::move(path)), part_(path_ + ".part") {
  fd_ = create_new(part_);
  if (fd_ < 0) throw WriteError(path_, last_error());
}

PartFile::~PartFile() {
  if (fd_ >= 0) ::close(fd_);
  if (stage_ != Stage::open && stage_ != Stage::closed) {
    unplace();
    return;
  }
  std::error_code ignored;
  std::filesystem::remove(part_, ignored);
}

void PartFile::fail(const std::error_code& ec) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  std::error_code ignored;
  std::filesystem::remove(part_, ignored);
  stage_ = Stage::done;  // nothing left to remove
  throw WriteError(path_, ec);
}

void PartFile::write(const void* data, std::size_t size) {
  if (fd_ < 0) throw WriteError(path_, std::make_error_code(std::errc::bad_file_descriptor));
  if (const std::error_code ec = file_fault("write", part_)) fail(ec);
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(last_error());
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

void PartFile::close() {
  if (fd_ < 0) throw WriteError(path_, std::make_error_code(std::errc::bad_file_descriptor));
  // A full disk may show only when what the system still holds is written out: close reports it.
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) fail(last_error());
  stage_ = Stage::closed;
}

void PartFile::finish() {
  close();
  PartFile* self = this;
  finish_all({&self, 1});
}

// A file already at the name is swapped with the new one and stays under the part's name until
// kept: renamed over, it would make the file system write the new file out to disk at once (its
// guard for files replaced by rename), which held every save of a package saved before waiting for
// the disk. Anything but a file at the name (a folder) is swapped back, and the move fails.
void PartFile::place() {
  std::error_code ec = file_fault("rename", part_);
  if (!ec) {
    std::error_code swap = file_fault("swap", part_);
    if (!swap && swap_files(part_, path_)) {
      struct stat old;
      if (::lstat(part_.c_str(), &old) != 0) ec = last_error();
      else if (S_ISDIR(old.st_mode)) ec = std::make_error_code(std::errc::is_a_directory);
      if (!ec) {
        stage_ = Stage::swapped;
        return;
      }
      swap_files(part_, path_);
    } else {
      if (!swap) swap = last_error();
      if (swap != std::errc::no_such_file_or_directory && swap != std::errc::invalid_argument &&
          swap != std::errc::function_not_supported) {
        ec = swap;
      } else {
        // Nothing at the name yet, or a file system that cannot swap: a plain rename.
        struct stat old;
        const bool over = swap != std::errc::no_such_file_or_directory && ::lstat(path_.c_str(), &old) == 0;
        if (::rename(part_.c_str(), path_.c_str()) == 0) {
          stage_ = over ? Stage::renamed_over : Stage::renamed;
          return;
        }
        ec = last_error();
      }
    }
  }
  fail(ec);
}

void PartFile::unplace() noexcept {
  // A swap back that fails leaves the new file in place and the old beside it, for the next save.
  if (stage_ == Stage::swapped && swap_files(part_, path_)) ::unlink(part_.c_str());
  else if (stage_ == Stage::renamed) ::unlink(path_.c_str());
  stage_ = Stage::done;
}

void PartFile::keep() noexcept {
  // An old file that cannot be removed now is removed by the next save of the same file, as a part
  // left over by a kill is (create_new).
  if (stage_ == Stage::swapped) ::unlink(part_.c_str());
  stage_ = Stage::done;
}

void finish_all(std::span<PartFile* const> parts) {
  std::size_t placed = 0;
  try {
    for (; placed < parts.size(); ++placed) parts[placed]->place();
  } catch (...) {
    while (placed > 0) parts[--placed]->unplace();
    throw;
  }
  for (PartFile* p : parts) p->keep();
}

}  // namespace unreal
