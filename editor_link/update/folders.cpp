/*
 * Works with folders through held POSIX descriptors; a Folder owns one descriptor and its path
 * text. walk goes down name by name from a held folder with openat and O_NOFOLLOW, and can make
 * missing folders, so a link on the way fails instead of being followed. Listing reads a held
 * folder's entries, and the walk hook sees each folder a walk reaches.
 */
#include "editor_link/update/folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

namespace corvane_editor {
namespace {

std::function<void(const std::string&)>& walk_hook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

}  // namespace

// Reads errno, so it must run right after the failing call.
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

Folder& Folder::operator=(Folder&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    // The moved-from Folder is left with -1, so its destructor closes nothing.
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
  }
  return *this;
}

Folder::~Folder() {
  if (fd_ >= 0) ::close(fd_);
}

std::string Folder::child(const std::string& name) const { return (std::filesystem::path(path_) / name).string(); }

// The (device, inode) pair names the folder itself, whatever its path now is; zero without a
// handle or when fstat fails.
FolderId Folder::id() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return {};
  return {st.st_dev, st.st_ino};
}

unsigned Folder::kind(const std::string& name) const {
  struct stat st {};
  // Does not follow a link, so a link reports S_IFLNK; 0 means missing or no handle.
  if (fd_ < 0 || ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return st.st_mode & S_IFMT;
}

Folder open_path(const std::string& path, std::error_code& ec) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    ec = last_error();
    return {};
  }
  return Folder(fd, path);
}

Folder walk(const Folder& from, std::span<const std::string> parts, bool create, std::error_code& ec,
            std::vector<std::size_t>* made) {
  if (!from) {
    ec = std::make_error_code(std::errc::bad_file_descriptor);
    return {};
  }
  // The starting handle stays the caller's; each folder reached is held only until the next.
  Folder here(::dup(from.fd()), from.path());
  if (!here) {
    ec = last_error();
    return {};
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const char* name = parts[i].c_str();
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(here.fd(), name, flags);
    // A folder made elsewhere between the open and mkdirat gives EEXIST and is opened anyway.
    // `made` gets i only for folders this call created: parts {a, b} with a existing gives {1}.
    if (fd < 0 && errno == ENOENT && create) {
      if (::mkdirat(here.fd(), name, 0777) == 0) {
        if (made) made->push_back(i);
      } else if (errno != EEXIST) {
        ec = last_error();
        return {};
      }
      fd = ::openat(here.fd(), name, flags);
    }
    if (fd < 0) {
      ec = last_error();
      return {};
    }
    here = Folder(fd, here.child(parts[i]));
    if (walk_hook()) walk_hook()(here.path());
  }
  return here;
}

Listing::Listing(const Folder& folder) {
  // fdopendir takes ownership of the descriptor it is given, so a duplicate leaves the Folder's
  // own open.
  const int fd = folder ? ::dup(folder.fd()) : -1;
  if (fd < 0) return;
  dir_ = ::fdopendir(fd);
  if (!dir_) {
    ::close(fd);
    return;
  }
  ::rewinddir(dir_);  // the duplicate shares the held handle's position
}

Listing::~Listing() {
  if (dir_) ::closedir(dir_);
}

const char* Listing::next() {
  while (dir_) {
    const dirent* e = ::readdir(dir_);
    if (!e) return nullptr;
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") return e->d_name;
  }
  return nullptr;
}

void set_walk_hook(std::function<void(const std::string&)> hook) { walk_hook() = std::move(hook); }

}  // namespace corvane_editor
