#pragma once
// Files the editor writes whole: written beside their place as "<path>.part" and renamed into
// place once complete, so that nobody ever reads half a file under the real name. The system's own
// calls are used, so that a failure is reported as what it is.
#include <cstddef>
#include <string>
#include <system_error>

namespace unreal {

// The text of a failed write of `path`: "cannot write <path>: <reason>", a full disk (or quota)
// named as such rather than in the system's words.
std::string cannot_write(const std::string& path, const std::error_code& ec);

// Creates the file `path` new for writing, as every writer here does: whatever stood under the name
// is removed first (a link itself, never what it leads to), and the file is then made exclusively,
// no link followed, so nothing planted meanwhile is written through and a pipe never holds the
// open. The descriptor, or -1 with errno set.
int create_new(const std::string& path);

class PartFile {
 public:
  // Creates the part file new (create_new), replacing one left over. Every call raises EditorError with
  // cannot_write's text on failure; writes and the rename into place also fail where the test
  // switch file_fault("write" or "rename", <part path>) says so (headless/held_files.hpp).
  explicit PartFile(std::string path);
  // An unfinished file is removed.
  ~PartFile();
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  void write(const void* data, std::size_t size);
  // Closes the part file and renames it into place.
  void finish();

 private:
  // Removes the unfinished file and raises cannot_write's text.
  [[noreturn]] void fail(const std::error_code& ec);
  std::string path_, part_;
  int fd_ = -1;
  bool done_ = false;
};

}  // namespace unreal
