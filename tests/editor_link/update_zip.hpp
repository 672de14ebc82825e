/*
 * Builds zip archives in memory from lists of entries with libzip, and reads folders back as maps
 * of relative path to content, so tests can compare an unpacked tree with what went in. make_zip
 * writes through a temporary file, then returns its bytes and removes the file. read_file and
 * write work in binary mode, so contents pass through unchanged.
 */
#pragma once
// Small archive and folder helpers of the self-update tests.
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace update_test {

namespace fs = std::filesystem;

struct Entry {
  std::string name;
  std::string data;
  bool link = false;  // stored as a symbolic link whose target is `data`
};

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Every regular file below `dir` by its relative path, with its content.
inline std::map<std::string, std::string> tree(const fs::path& dir) {
  // Keys use / separators on every platform, so expected maps can be written once.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).generic_string()] = read_file(e.path());
  return out;
}

inline std::string make_zip(const std::vector<Entry>& entries) {
  const fs::path path = fs::temp_directory_path() / ("corvane_zip_" + std::to_string(::getpid()) + ".zip");
  fs::remove(path);
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("zip_open");
  for (const auto& e : entries) {
    zip_int64_t i;
    // A trailing / makes a folder entry; zip_dir_add takes the name without it.
    if (!e.name.empty() && e.name.back() == '/') {
      i = zip_dir_add(za, e.name.substr(0, e.name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The source only points at e.data, which outlives zip_close because entries is held by
      // reference throughout.
      zip_source_t* s = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
      i = zip_file_add(za, e.name.c_str(), s, ZIP_FL_ENC_UTF_8);
    }
    if (i < 0) throw std::runtime_error("zip add " + e.name + ": " + zip_strerror(za));
    // The upper 16 bits hold the Unix mode; S_IFLNK marks the entry as a symbolic link.
    if (e.link) zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
  }
  if (zip_close(za) != 0) throw std::runtime_error("zip_close");
  std::string bytes = read_file(path);
  fs::remove(path);
  return bytes;
}

}  // namespace update_test
