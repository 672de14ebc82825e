#pragma once
// Files the editor process holds open, the way Windows holds a loaded module: such a file can be
// renamed (the hold follows it) but neither replaced by another file nor deleted. Tests hold the
// plugin's files to exercise the update's set-aside path; replace and remove honour the holds.
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace unreal {

void hold_file(const std::string& path);
void release_file(const std::string& path);
void release_all_files();
bool file_held(const std::string& path);

// A file named relative to a folder handle: `dir` and `name` are what the call acts on, `path` is
// the file's whole name, by which it is held and by which the failure switch sees it.
struct FileAt {
  int dir;
  std::string name;
  std::string path;
};

// renameat / unlinkat with the holds applied: a held target fails with permission_denied, and a
// held source that is renamed stays held under its new name. Neither follows a link, and removing
// a file that is not there is no failure.
void replace_file(const FileAt& from, const FileAt& to, std::error_code& ec);
void remove_file(const FileAt& file, std::error_code& ec);

// Tests: a failure switch over the file calls above and the writes that ask `file_fault` ("rename",
// "remove", "write", and "swap", a file system that cannot swap two files: headless/part_file.hpp),
// given the operation and the path it names first. An error it returns is the
// call's failure (a full disk, a vanished folder); it may also end the process there, as a kill
// would. An empty hook (the default) lets every call through.
using FileFault = std::function<std::error_code(std::string_view op, const std::string& path)>;
void set_file_fault(FileFault hook);
std::error_code file_fault(std::string_view op, const std::string& path);

}  // namespace unreal
