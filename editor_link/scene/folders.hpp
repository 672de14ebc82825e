#pragma once
// Folders held open by their handles. Files that come from outside and files the link writes are
// reached one folder at a time from a held folder, never through a link, and acted on relative to
// the folder reached: a name that changes after it was checked cannot carry the change elsewhere.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "headless/held_files.hpp"

namespace corvane_editor {

// The failure of the last system call (errno).
std::error_code last_error();

// An open file descriptor, closed with its owner.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  // Gives the descriptor up to the caller, leaving this one empty.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Which folder a handle holds: equal for two handles of one folder.
struct FolderId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FolderId&) const = default;
};

// A folder held open by its handle. `path` is the text that named it, for messages, the editor's
// file holds and the importers that take a file name; what is done through the handle happens in
// this folder, whatever that text leads to since.
class Folder {
 public:
  Folder() = default;
  Folder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  explicit operator bool() const { return fd_.get() >= 0; }
  int fd() const { return fd_.get(); }
  // Gives the handle up to the caller, leaving this folder empty.
  int release() { return fd_.release(); }
  const std::string& path() const { return path_; }
  // The path text of the entry `name` of this folder.
  std::string child(const std::string& name) const;
  // The entry `name` of this folder, for the editor's file calls.
  unreal::FileAt at(const std::string& name) const { return {fd(), name, child(name)}; }
  // The entry `name` of this folder as a path for writers that take a file name: it leads through
  // the handle ("/proc/self/fd/<handle>/<name>"), so into this folder whatever its own path text
  // names meanwhile; an empty `name`: the folder itself. Never for messages: shown() puts the path
  // text back.
  std::string held(const std::string& name) const;
  // `text` (a writer's message about a held() path) with this folder's path text in place of the
  // handle's.
  std::string shown(std::string text) const;
  // Which folder this is; a zero id for an empty handle or one the system cannot describe.
  FolderId id() const;
  // The type bits (S_IFMT) of the entry `name`, the entry itself and not where a link leads; 0
  // when there is none (or it cannot be looked at).
  unsigned kind(const std::string& name) const;

 private:
  Fd fd_;
  std::string path_;
};

// The folder `path` names, links followed: only for a folder the user chose (the exchange folder,
// the folder the project lies in), never one below it. Empty, with `ec`, on failure.
Folder open_path(const std::string& path, std::error_code& ec);

// How a walk treats a missing folder: it makes it, with permission bits `mode` (less the umask),
// and appends its index in the walk's `parts` to `made` when given.
struct MakeMissing {
  unsigned mode = 0777;
  std::vector<std::size_t>* made = nullptr;
};

// The folder `parts` names below `from`, reached one part at a time, each opened relative to the
// one before and never through a link: a part that is a link fails with ELOOP, one that is not a
// folder with ENOTDIR, a missing one (unless `make` is given) with ENOENT, and an empty `from`
// with EBADF. No parts: a handle of `from` itself. Empty, with `ec`, on failure, and `stopped`
// (when given) set to the index of the part that failed (the number of parts when `from` itself
// could not be held).
Folder walk(const Folder& from, std::span<const std::string> parts, std::error_code& ec,
            std::optional<MakeMissing> make = std::nullopt, std::size_t* stopped = nullptr);

// The names in a held folder, in the order the file system gives them ("." and ".." left out).
// An unreadable folder lists nothing.
class Listing {
 public:
  explicit Listing(const Folder& folder);
  ~Listing();
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  // The next name, or nullptr after the last.
  const char* next();

 private:
  DIR* dir_ = nullptr;
};

// How many folders deep each_below goes: it holds a folder open for each level.
inline constexpr std::size_t MAX_FOLDER_DEPTH = 64;

// Calls `visit` for every entry below `top` that is not a folder, down to MAX_FOLDER_DEPTH folders
// deep, with the held folder it lies in and its status (the entry itself, never where a link
// leads), so whatever `visit` does is done relative to that folder. Sub-folders are entered through
// walk: one that is a link, or becomes one, is not entered. Entries that cannot be looked at are
// passed over.
void each_below(const Folder& top,
                const std::function<void(const Folder& in, const std::string& name, const struct stat& st)>& visit,
                std::size_t depth = 0);

// Tests: called with a folder's path each time a walk has opened it (so checked that it is a
// folder and no link) and before anything is done in it or below it. Empty (the default): nothing.
void set_walk_hook(std::function<void(const std::string& folder)> hook);

}  // namespace corvane_editor
