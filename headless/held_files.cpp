#include "headless/held_files.hpp"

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
    hook = fault_hook();
  }
  return hook ? hook(op, path) : std::error_code();
}

void replace_file(const std::string& from, const std::string& to, std::error_code& ec) {
  if ((ec = file_fault("rename", from))) return;
  std::lock_guard<std::mutex> lock(mu);
  const std::string f = key(from), t = key(to);
  if (holds().count(t)) {
    ec = std::make_error_code(std::errc::permission_denied);
    return;
  }
  fs::rename(from, to, ec);
  if (!ec && holds().erase(f)) holds().insert(t);
}

void remove_file(const std::string& path, std::error_code& ec) {
  if ((ec = file_fault("remove", path))) return;
  std::lock_guard<std::mutex> lock(mu);
  if (holds().count(key(path))) {
    ec = std::make_error_code(std::errc::permission_denied);
    return;
  }
  fs::remove(path, ec);
}

}  // namespace unreal
