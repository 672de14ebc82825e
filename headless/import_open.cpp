/*
 * Opens the files an importer reads without following the last part of a name as a link, and keeps
 * only regular files that have a single name. It records each file's size and its device and inode
 * pair. open goes through a handle to the file's folder, and open_at walks a relative name one
 * folder at a time. ImportFile owns its descriptor: a move leaves the source at -1, and the
 * destructor closes whatever is still open. read uses pread from offset zero, so it neither relies
 * on nor moves the file's offset.
 */
#include "headless/import_open.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace unreal {
namespace {

// O_NOFOLLOW makes a link in the last place fail with ELOOP. O_NONBLOCK keeps a pipe from waiting
// for a writer, and O_NOCTTY keeps a terminal device from becoming the controlling terminal.
constexpr int FILE_FLAGS = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Why an open failed, as the importers' messages end.
std::string open_failure(int err) {
  if (err == ELOOP) return "it is a link";
  if (err == ENOENT) return "it does not exist";
  if (err == ENXIO) return "it is not a regular file";
  return std::strerror(err);
}

}  // namespace

ImportFile::ImportFile(ImportFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)), size_(o.size_), id_(o.id_) {}

ImportFile& ImportFile::operator=(ImportFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    size_ = o.size_;
    id_ = o.id_;
  }
  return *this;
}

ImportFile::~ImportFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<ImportFile> ImportFile::checked(int fd, std::string& why) {
  if (fd < 0) {
    why = open_failure(errno);
    return std::nullopt;
  }
  ImportFile f;
  // The descriptor is owned before any check, so every early return closes it through the
  // destructor.
  f.fd_ = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    why = "it is not a regular file";
    return std::nullopt;
  }
  if (st.st_nlink > 1) {
    why = "it has more than one name (a hard link)";
    return std::nullopt;
  }
  f.size_ = static_cast<std::uint64_t>(st.st_size);
  f.id_ = {st.st_dev, st.st_ino};
  return f;
}

std::optional<ImportFile> ImportFile::open(const std::string& path, std::string& why) {
  const int dir = open_folder_of(path, why);
  if (dir < 0) return std::nullopt;
  std::optional<ImportFile> f = open_at(dir, std::filesystem::path(path).filename().string(), why);
  ::close(dir);
  return f;
}

std::optional<ImportFile> ImportFile::open_at(int dir, const std::string& rel, std::string& why) {
  // After normalizing, a ".." can only stand at the front: "img/../../x.png" becomes "../x.png"
  // and is refused. A trailing slash leaves an empty last part and is refused as well.
  const std::filesystem::path p = std::filesystem::path(rel).lexically_normal();
  std::vector<std::string> parts;
  for (const auto& part : p) parts.push_back(part.string());
  if (parts.empty() || p.is_absolute() || p.has_root_name() || parts.front() == ".." || parts.back().empty() ||
      parts.back() == "." || parts.back() == "..") {
    why = "it is not a file below the folder";
    return std::nullopt;
  }
  // Each folder on the way is opened relative to the one before, so held only while it is passed.
  int here = dir;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const int next = ::openat(here, parts[i].c_str(), FOLDER_FLAGS);
    // errno is saved before close can overwrite it.
    const int err = errno;
    // Only the folders opened along the way are closed; the caller's `dir` stays open.
    if (here != dir) ::close(here);
    if (next < 0) {
      why = err == ENOTDIR ? "a folder on its way is a link or no folder" : open_failure(err);
      return std::nullopt;
    }
    here = next;
  }
  const int fd = ::openat(here, parts.back().c_str(), FILE_FLAGS);
  const int err = errno;
  if (here != dir) ::close(here);
  // errno is restored so that checked reports the failure of openat, not anything left by close.
  errno = err;
  return checked(fd, why);
}

std::string ImportFile::path() const { return "/proc/self/fd/" + std::to_string(fd_); }

std::string ImportFile::resolved() const {
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = ::readlink(path().c_str(), buf, sizeof buf);
  // A name that fills the buffer may have been cut short: the handle path stands for it then.
  return n > 0 && static_cast<std::size_t>(n) < sizeof buf ? std::string(buf, static_cast<std::size_t>(n)) : path();
}

bool ImportFile::read(unsigned char* to, std::size_t n, std::string& why) const {
  std::size_t got = 0;
  while (got < n) {
    // Each call reads at offset `got`, so short reads continue where the last one stopped. A file
    // of 60 bytes read with n = 100 reports "it ended after 60 of its 100 bytes".
    const ssize_t r = ::pread(fd_, to + got, n - got, static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      why = std::strerror(errno);
      return false;
    }
    if (r == 0) {
      why = "it ended after " + std::to_string(got) + " of its " + std::to_string(n) + " bytes";
      return false;
    }
    got += static_cast<std::size_t>(r);
  }
  return true;
}

int open_folder_of(const std::string& path, std::string& why) {
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  // A bare name such as "x.glb" has an empty parent, which is read as the current folder.
  if (dir.empty()) dir = ".";
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) why = "its folder cannot be opened (" + std::string(std::strerror(errno)) + ")";
  return fd;
}

}  // namespace unreal
