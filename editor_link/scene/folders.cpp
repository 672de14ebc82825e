/*
 * Implements descriptors and folders held open, and the walks that reach files through them. Fd
 * and Folder own a descriptor that is closed on destruction or move-assignment. walk descends from
 * a held folder one part at a time with O_NOFOLLOW openat, optionally making missing parts, and
 * each_below combines Listing and walk to visit every non-folder entry recursively. Each handle
 * keeps its path text only for messages and for the "/proc/self/fd" names built by held(), which
 * shown() turns back into that text. A test hook set through set_walk_hook runs after each folder
 * a walk opens.
 */
#include "editor_link/scene/folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

namespace corvane_editor {
namespace {

// A function-local static, so the hook exists on first use whatever order the files' statics are
// initialised in.
std::function<void(const std::string&)>& walk_hook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

// A second handle of `fd`, not handed on to programs the editor starts.
int dup_held(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

}  // namespace

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

Fd& Fd::operator=(Fd&& o) noexcept {
  // Without this guard, self-assignment would close the descriptor and then keep its now-closed
  // number.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

std::string Folder::child(const std::string& name) const { return (std::filesystem::path(path_) / name).string(); }

// With handle 7, "a.png" gives "/proc/self/fd/7/a.png", and an empty name gives "/proc/self/fd/7".
std::string Folder::held(const std::string& name) const {
  const std::string handle = "/proc/self/fd/" + std::to_string(fd());
  return name.empty() ? handle : handle + "/" + name;
}

std::string Folder::shown(std::string text) const {
  const std::string handle = "/proc/self/fd/" + std::to_string(fd());
  std::size_t at = 0;
  // With handle 7 and path "/x/cache", "/proc/self/fd/7/a failed" becomes "/x/cache/a failed",
  // while "/proc/self/fd/70/a" is left as it is.
  while ((at = text.find(handle, at)) != std::string::npos) {
    // Only the whole handle number: "/proc/self/fd/1" is no part of "/proc/self/fd/12/x".
    const std::size_t end = at + handle.size();
    if (end < text.size() && text[end] != '/') {
      at = end;
      continue;
    }
    text.replace(at, handle.size(), path_);
    // Resumes after the inserted path, so a path text that contains the handle text is not
    // replaced again.
    at += path_.size();
  }
  return text;
}

FolderId Folder::id() const {
  struct stat st {};
  if (!*this || ::fstat(fd(), &st) != 0) return {};
  return {st.st_dev, st.st_ino};
}

unsigned Folder::kind(const std::string& name) const {
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW makes a link report S_IFLNK instead of the kind of its target.
  if (!*this || ::fstatat(fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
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

Folder walk(const Folder& from, std::span<const std::string> parts, std::error_code& ec, std::optional<MakeMissing> make,
            std::size_t* stopped) {
  auto fail = [&](std::error_code why, std::size_t at) {
    ec = why;
    if (stopped) *stopped = at;
    return Folder();
  };
  if (!from) return fail(std::make_error_code(std::errc::bad_file_descriptor), parts.size());
  // The starting handle stays the caller's; each folder reached is held only until the next.
  Folder here(dup_held(from.fd()), from.path());
  if (!here) return fail(last_error(), parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const char* name = parts[i].c_str();
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(here.fd(), name, flags);
    // A folder is made only on ENOENT. EEXIST means the part appeared meanwhile, so the open is
    // simply retried. `made` records only the parts this walk created.
    if (fd < 0 && errno == ENOENT && make) {
      if (::mkdirat(here.fd(), name, static_cast<mode_t>(make->mode)) == 0) {
        if (make->made) make->made->push_back(i);
      } else if (errno != EEXIST) {
        return fail(last_error(), i);
      }
      // The retry still uses O_NOFOLLOW, so a link placed in the gap fails like any other link.
      fd = ::openat(here.fd(), name, flags);
    }
    if (fd < 0) {
      const std::error_code why = last_error();
      // The system reports a link opened as a folder as no folder (ENOTDIR): it is told apart
      // here, once for every caller, as the link it is.
      if (why == std::errc::not_a_directory && here.kind(parts[i]) == S_IFLNK)
        return fail(std::make_error_code(std::errc::too_many_symbolic_link_levels), i);
      return fail(why, i);
    }
    // Assigning to `here` closes the previous level's handle, and the path text grows by one part.
    here = Folder(fd, here.child(parts[i]));
    if (walk_hook()) walk_hook()(here.path());
  }
  return here;
}

Listing::Listing(const Folder& folder) {
  // fdopendir takes ownership of a descriptor that closedir later closes, so a duplicate is handed
  // over and the folder's own handle stays open.
  const int fd = folder ? dup_held(folder.fd()) : -1;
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

void each_below(const Folder& top,
                const std::function<void(const Folder&, const std::string&, const struct stat&)>& visit,
                std::size_t depth) {
  Listing list(top);
  while (const char* entry = list.next()) {
    const std::string name = entry;
    struct stat st {};
    // An entry that vanished or cannot be looked at between listing and fstatat is passed over.
    if (::fstatat(top.fd(), entry, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode)) {
      visit(top, name, st);
    } else if (depth < MAX_FOLDER_DEPTH) {
      std::error_code ec;
      // A one-part walk with no `make`: a sub-folder that is, or has become, a link fails and is
      // not entered, and the error is dropped.
      if (const Folder sub = walk(top, std::span(&name, 1), ec)) each_below(sub, visit, depth + 1);
    }
  }
}

void set_walk_hook(std::function<void(const std::string&)> hook) { walk_hook() = std::move(hook); }

}  // namespace corvane_editor
