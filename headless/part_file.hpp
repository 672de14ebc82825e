#pragma once
// Files the editor writes whole: written beside their place as "<path>.part" and renamed into
// place once complete, so that nobody ever reads half a file under the real name. The system's own
// calls are used, so that a failure is reported as what it is.
#include <cstddef>
#include <span>
#include <string>
#include <system_error>

#include "headless/object.hpp"

namespace unreal {

// Why a write failed, in words: a full disk (or quota), a read-only disk or folder and a folder
// standing at the file's name said as such, anything else in the system's words.
std::string write_failure(const std::error_code& ec);

// The text of a failed save or export, named as the user knows what was written (a project path,
// an exchange file's name), never by a folder of this machine: "could not write <what>: <reason>".
std::string could_not_write(const std::string& what, const std::error_code& ec);

// The text of a failed write of `path`: "cannot write <path>: <write_failure>".
std::string cannot_write(const std::string& path, const std::error_code& ec);

// What a PartFile raises: cannot_write's text, with the file and the failure apart for a caller
// that names the file its own way.
struct WriteError : EditorError {
  WriteError(std::string file, std::error_code why);
  std::string path;
  std::error_code code;
};

// Creates the file `path` new for writing, as every writer here does: whatever stood under the name
// is removed first (a link itself, never what it leads to), and the file is then made exclusively,
// no link followed, so nothing planted meanwhile is written through and a pipe never holds the
// open. The descriptor, or -1 with errno set.
int create_new(const std::string& path);

class PartFile {
 public:
  // Creates the part file new (create_new), replacing one left over. Every call raises WriteError on
  // failure; writes, the move into place and the swap with the file at the name also fail where the
  // test switch file_fault("write", "rename" or "swap", <part path>) says so (headless/held_files.hpp):
  // a failed "swap" is a file system that cannot swap two files, which then takes a plain rename.
  explicit PartFile(std::string path);
  // An unfinished file is removed; one put in place but not kept is swapped back first.
  ~PartFile();
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  void write(const void* data, std::size_t size);
  // Closes the written file, still beside its place.
  void close();
  // Closes the part file and puts it in place (finish_all of this one).
  void finish();

 private:
  friend void finish_all(std::span<PartFile* const> parts);
  enum class Stage { open, closed, swapped, renamed, renamed_over, done };
  // Removes the unfinished file and raises WriteError.
  [[noreturn]] void fail(const std::error_code& ec);
  // Moves the closed file onto its name; the file it replaces stays until keep() or unplace().
  void place();
  // Puts back what stood at the name before place(), as far as the file system lets it.
  void unplace() noexcept;
  // Lets the replaced file go.
  void keep() noexcept;
  std::string path_, part_;
  int fd_ = -1;
  Stage stage_ = Stage::open;
};

// Puts the closed part files in their places in order, all or none: when one cannot be put in place,
// those put before it get back what stood at their names, and its WriteError is raised. The files
// they replace are removed only once all are in place. On a file system that cannot swap two files a
// file renamed over another cannot be taken back: it stays.
void finish_all(std::span<PartFile* const> parts);

}  // namespace unreal
