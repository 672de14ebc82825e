/*
 * Keeps one process-wide set of held file names and applies it to rename and remove, so that a
 * held target is refused with permission_denied and a held file that is renamed stays held under
 * its new name. One mutex guards both the set and the fault hook. The hook is copied out under the
 * lock and called after the lock is released, so a hook may itself call the functions here.
 */
#include "headless/held_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <filesystem>
#include <mutex>
#include <set>

namespace fs = std::filesystem;

namespace unreal {
namespace {

std::mutex mu;
std::set<std::string>& holds() {
  static std::set<std::string> h;
  return h;
}
// The key is made lexically, with no link resolved: "a/../b" and "b" give one key, but two names
// that reach one file through a link give two.
std::string key(const std::string& p) { return fs::absolute(p).lexically_normal().string(); }
FileFault& fault_hook() {
  static FileFault f;
  return f;
}

}  // namespace

void hold_file(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu);
  holds().insert(key(path));
}

void release_file(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu);
  holds().erase(key(path));
}

void release_all_files() {
  std::lock_guard<std::mutex> lock(mu);
  holds().clear();
}

bool file_held(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu);
  return holds().count(key(path)) != 0;
}

void set_file_fault(FileFault hook) {
  std::lock_guard<std::mutex> lock(mu);
  fault_hook() = std::move(hook);
}

std::error_code file_fault(std::string_view op, const std::string& path) {
  FileFault hook;
  {
    std::lock_guard<std::mutex> lock(mu);
    // Copying the hook lets set_file_fault replace it while a copy runs.
    hook = fault_hook();
  }
  return hook ? hook(op, path) : std::error_code();
}

void replace_file(const FileAt& from, const FileAt& to, std::error_code& ec) {
  // The fault switch runs before the lock is taken.
  if ((ec = file_fault("rename", from.path))) return;
  std::lock_guard<std::mutex> lock(mu);
  const std::string f = key(from.path), t = key(to.path);
  // The hold check and the rename happen under one lock, so no hold can be added between them.
  if (holds().count(t)) {
    ec = std::make_error_code(std::errc::permission_denied);
    return;
  }
  if (::renameat(from.dir, from.name.c_str(), to.dir, to.name.c_str()) != 0) {
    ec = std::error_code(errno, std::generic_category());
    return;
  }
  // The hold moves only when the source was held, because erase returns how many names it removed.
  if (holds().erase(f)) holds().insert(t);
}

void remove_file(const FileAt& file, std::error_code& ec) {
  if ((ec = file_fault("remove", file.path))) return;
  std::lock_guard<std::mutex> lock(mu);
  if (holds().count(key(file.path))) {
    ec = std::make_error_code(std::errc::permission_denied);
    return;
  }
  // A file already gone is no failure, as with std::filesystem::remove.
  if (::unlinkat(file.dir, file.name.c_str(), 0) != 0 && errno != ENOENT) ec = std::error_code(errno, std::generic_category());
}

}  // namespace unreal
