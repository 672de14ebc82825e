#pragma once
#include <string>
#include <vector>

namespace unreal {

enum class Verbosity { Log, Warning, Error };

struct LogLine {
  Verbosity verbosity;
  std::string category;
  std::string text;
};

// The editor's Output Log: every line is kept so tests can read it; the host echoes it to stderr.
class OutputLog {
 public:
  void write(Verbosity v, std::string text, std::string category = "LogPython");
  const std::vector<LogLine>& lines() const { return lines_; }
  void clear() { lines_.clear(); }
  bool echo = false;  // also print each line to stderr as it is written

 private:
  std::vector<LogLine> lines_;
};

}  // namespace unreal
