#include "editor_link/scene/exchange_file.hpp"

#include <filesystem>
#include <system_error>

#include "common/error.hpp"
#include "editor_link/link/cache.hpp"

namespace corvane_editor {

namespace fs = std::filesystem;

std::string _exchange_file(const std::string& path, std::uintmax_t max_bytes, const std::string& folder) {
  std::error_code ec;
  const fs::path root = fs::canonical(folder.empty() ? cache_dir() : folder, ec);
  if (ec) throw corvane::Error("the exchange folder cannot be read: " + ec.message());
  const fs::path real = fs::canonical(path, ec);
  if (ec) throw corvane::Error("no such file: " + path);
  // Below the root, component by component: "/x/cache2" does not lie inside "/x/cache".
  auto r = root.begin(), p = real.begin();
  for (; r != root.end() && p != real.end() && *r == *p; ++r, ++p) {
  }
  if (r != root.end() || p == real.end()) throw corvane::Error("not a file in the exchange folder: " + path);
  const fs::file_status st = fs::status(real, ec);
  if (ec || !fs::is_regular_file(st)) throw corvane::Error("not a regular file: " + path);
  const std::uintmax_t size = fs::file_size(real, ec);
  if (ec) throw corvane::Error("cannot read " + path + ": " + ec.message());
  if (size > max_bytes)
    throw corvane::Error(path + " is too large (" + std::to_string(size) + " bytes, at most " + std::to_string(max_bytes) + ")");
  return real.string();
}

}  // namespace corvane_editor
