#include "editor_link/link/cache.hpp"

#include <filesystem>
#include <optional>

#include "common/error.hpp"
#include "editor_link/link/neighbours.hpp"
#include "headless/platform.hpp"
#include "headless/subsystems.hpp"

namespace corvane_editor {
namespace fs = std::filesystem;
namespace {
std::optional<std::string> g_cache;  // the chosen root

// Only what the file system can take as one folder name; "." and ".." would leave the parent.
std::string file_safe(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if ((c & 0xC0) == 0x80) continue;  // one "_" per character, not per byte
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                c == '.' || c == '-';
    out += keep ? char(c) : '_';
  }
  if (out.empty() || out == "." || out == "..") return "Project";
  return out;
}

std::string saved_root() {
  try {
    std::string saved = unreal::Paths::project_saved_dir();
    if (saved.empty()) return {};
    fs::path p = fs::absolute(fs::path(saved)).lexically_normal();
    std::string s = p.string();
    while (s.size() > 1 && s.back() == fs::path::preferred_separator) s.pop_back();
    return (fs::path(s) / "Halbryn" / "cache").string();
  } catch (const corvane::Error&) {
    return {};
  } catch (const fs::filesystem_error&) {
    return {};
  }
}

std::string fallback_root() {
  std::optional<std::string> base = unreal::get_env("LOCALAPPDATA");
  if (!base) base = unreal::get_env("HOME");
  if (!base) base = unreal::get_env("USERPROFILE");
  if (!base) base = std::string("/");
  return (fs::path(*base) / "Pemberlow" / "cache" / file_safe(_project_name_n())).string();
}


// Whatever stands in the way (a plain file, a link to one, a folder that cannot be written) is an
// ordinary error naming the path: every caller answers it as it answers its own failures.
void make_folder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw corvane::Error("cannot make the exchange folder " + dir.string() + ": " + ec.message());
}
}  // namespace

std::string cache_dir_chosen() {
  if (!g_cache) {
    std::string d = saved_root();
    if (d.empty()) d = fallback_root();
    g_cache = d;
  }
  return *g_cache;
}

std::string cache_dir() {
  const std::string d = cache_dir_chosen();
  make_folder(fs::path(d) / "ue");
  make_folder(fs::path(d) / "blender");
  return d;
}

void reset_cache_dir() { g_cache.reset(); }

}  // namespace corvane_editor
