/*
 * Asks the Python reference script for answers through a fresh temporary directory. The input
 * lines are written to a file there, python3 is run with the mode and both paths, and the answers
 * are read back, one per input line. hex_of lets arbitrary bytes travel as single text lines.
 */
#pragma once
// Runs tests/common/py_oracle.py over a batch of input lines and returns its answer lines.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace corvane_test {

inline std::vector<std::string> ask_python(const std::string& mode, const std::vector<std::string>& lines) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "corvane-oracle-XXXXXX").string();
  // mkdtemp overwrites the XXXXXX in tmpl itself, so tmpl then names the directory it created.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  std::filesystem::path dir(tmpl);
  {
    std::ofstream in(dir / "in", std::ios::binary);
    for (const auto& l : lines) in << l << '\n';
  }
  std::string cmd = "python3 '" CORVANE_SOURCE_DIR "/tests/common/py_oracle.py' " + mode + " '" +
                    (dir / "in").string() + "' '" + (dir / "out").string() + "' 2>&1";
  std::string output;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("popen failed");
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) output.append(buf, n);
  int rc = pclose(p);
  std::vector<std::string> answers;
  std::ifstream out(dir / "out", std::ios::binary);
  for (std::string l; std::getline(out, l);) answers.push_back(l);
  std::filesystem::remove_all(dir);
  // An input line containing '\n' would split into two lines, so the answer count would differ and
  // the call would throw.
  if (rc != 0 || answers.size() != lines.size())
    throw std::runtime_error("python oracle failed (" + std::to_string(rc) + "): " + output);
  return answers;
}

inline std::string hex_of(std::string_view s) {
  static const char* h = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    // High nibble first: byte 0xc3 becomes "c3".
    out += h[c >> 4];
    out += h[c & 15];
  }
  return out;
}

}  // namespace corvane_test
