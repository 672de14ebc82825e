#pragma once
// Files the importers read, opened the one way for all of them: once, and read through that open
// file. The last part of a name is never followed as a link, a pipe or a device never holds the
// open (it is refused as no regular file), and a file with another name (a hard link, which could
// lie anywhere) is refused. Files a glTF document names are reached from the held folder of the
// document, one folder at a time, none through a link. So whatever is renamed into a file's place
// before the open, an import reads a regular file of that folder or refuses, and never waits.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace unreal {

class ImportFile {
 public:
  ImportFile(ImportFile&& o) noexcept;
  ImportFile& operator=(ImportFile&& o) noexcept;
  ImportFile(const ImportFile&) = delete;
  ImportFile& operator=(const ImportFile&) = delete;
  ~ImportFile();

  // The file `path` names: its folders as the caller named them (a "/proc/self/fd/<n>" folder is
  // the folder that handle holds), its last part as above. Nothing, with `why`, when it cannot be.
  static std::optional<ImportFile> open(const std::string& path, std::string& why);
  // The file `rel` below the folder handle `dir`: a relative name without ".." parts, each folder
  // on the way entered without following a link. Nothing, with `why`, when it cannot be.
  static std::optional<ImportFile> open_at(int dir, const std::string& rel, std::string& why);

  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }
  // Which file this is: equal for two opens of one file.
  std::pair<dev_t, ino_t> id() const { return id_; }
  // The open file by a name that leads to it alone ("/proc/self/fd/<n>"), for readers that take a name.
  std::string path() const;
  // The name the file system gives the open file now: what an asset records as its source.
  std::string resolved() const;
  // Reads the first `n` bytes into `to`; false with `why` when the file holds fewer or cannot be read.
  bool read(unsigned char* to, std::size_t n, std::string& why) const;

 private:
  ImportFile() = default;
  // `fd` (an open's result, errno telling why when it is -1) taken over when it is a regular file of one name.
  static std::optional<ImportFile> checked(int fd, std::string& why);
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::pair<dev_t, ino_t> id_{};
};

// The folder `path` lies in, held open (a handle to close), as the caller named it; -1 with `why`
// when it cannot be opened.
int open_folder_of(const std::string& path, std::string& why);

}  // namespace unreal
