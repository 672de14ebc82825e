#include "editor_link/scene/exchange_file.hpp"

#include <system_error>

#include "common/error.hpp"
#include "editor_link/link/cache.hpp"

namespace corvane_editor {

namespace fs = std::filesystem;

fs::path exchange_file(const std::string& path, std::uintmax_t max_bytes, const fs::path& root) {
  if (path.empty()) throw corvane::Error("no file was named");
  if (path.find('\0') != std::string::npos) throw corvane::Error("refused a file name with a NUL byte");
  std::error_code ec;
  const fs::path base = fs::canonical(root.empty() ? fs::path(cache_dir()) : root, ec);
  if (ec) throw corvane::Error("the exchange folder cannot be resolved: " + ec.message());
  const fs::path real = fs::canonical(fs::path(path), ec);
  if (ec) throw corvane::Error("no such file: " + path);
  const fs::path rel = real.lexically_relative(base);
  if (rel.empty() || rel == "." || *rel.begin() == "..")
    throw corvane::Error("refused a file outside the exchange folder: " + path);
  if (!fs::is_regular_file(fs::status(real, ec)) || ec) throw corvane::Error("not a regular file: " + path);
  const std::uintmax_t size = fs::file_size(real, ec);
  if (ec) throw corvane::Error("cannot read the size of " + path + ": " + ec.message());
  if (size > max_bytes)
    throw corvane::Error("refused " + path + ": " + std::to_string(size) + " bytes is more than the " +
                         std::to_string(max_bytes) + " allowed");
  return real;
}

}  // namespace corvane_editor
