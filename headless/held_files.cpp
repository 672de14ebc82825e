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

void replace_file(const std::string& from, const std::string& to, std::error_code& ec) {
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
  std::lock_guard<std::mutex> lock(mu);
  if (holds().count(key(path))) {
    ec = std::make_error_code(std::errc::permission_denied);
    return;
  }
  fs::remove(path, ec);
}

}  // namespace unreal
