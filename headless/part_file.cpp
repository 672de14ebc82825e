#include "headless/part_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "headless/object.hpp"
#include "headless/held_files.hpp"

namespace unreal {

std::string cannot_write(const std::string& path, const std::error_code& ec) {
  std::string why = ec.message();
  if (ec == std::errc::no_space_on_device) why = "the disk is full";
#ifdef EDQUOT
  if (ec.category() == std::generic_category() && ec.value() == EDQUOT) why = "the disk quota is used up";
#endif
  return "cannot write " + path + ": " + why;
}

namespace {
std::error_code last_error() { return {errno, std::generic_category()}; }

// Moves the file `from` onto `to` in one step. A file already at `to` is swapped with it and then
// removed: renamed over, it would make the file system write the new file out to disk at once (its
// guard for files replaced by rename), which held every save of a package saved before waiting for
// the disk. Anything but a file at `to` is left as it was, and the move fails as a rename would.
std::error_code put_in_place(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
    if (::unlink(from.c_str()) == 0) return {};
    const std::error_code ec = last_error();
    ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
    return ec;
  }
  if (errno != ENOENT && errno != EINVAL && errno != ENOSYS) return last_error();
  // Nothing at `to` yet (or a file system that cannot swap): a plain rename.
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}
}  // namespace

int create_new(const std::string& path) {
  ::unlink(path.c_str());
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
}

PartFile::PartFile(std::string path) : path_(std::move(path)), part_(path_ + ".part") {
  fd_ = create_new(part_);
  if (fd_ < 0) throw EditorError(cannot_write(path_, last_error()));
}

PartFile::~PartFile() {
  if (done_) return;
  if (fd_ >= 0) ::close(fd_);
  std::error_code ignored;
  std::filesystem::remove(part_, ignored);
}

void PartFile::fail(const std::error_code& ec) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  std::error_code ignored;
  std::filesystem::remove(part_, ignored);
  done_ = true;  // nothing left to remove
  throw EditorError(cannot_write(path_, ec));
}

void PartFile::write(const void* data, std::size_t size) {
  if (fd_ < 0) throw EditorError(cannot_write(path_, std::make_error_code(std::errc::bad_file_descriptor)));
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

void PartFile::finish() {
  if (fd_ < 0) throw EditorError(cannot_write(path_, std::make_error_code(std::errc::bad_file_descriptor)));
  // A full disk may show only when what the system still holds is written out: close reports it.
  if (::close(fd_) != 0) {
    fd_ = -1;
    fail(last_error());
  }
  fd_ = -1;
  std::error_code ec = file_fault("rename", part_);
  if (!ec) ec = put_in_place(part_, path_);
  if (ec) fail(ec);
  done_ = true;
}

}  // namespace unreal
