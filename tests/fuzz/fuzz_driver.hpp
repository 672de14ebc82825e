#pragma once
// The fuzz targets' common driver: mutations of a corpus of exchange files, each written into the
// target's input folder and fed to it. A file may be refused with an error; anything else (a crash,
// a sanitizer report, another exception, a hang the test timeout catches) is a fault.
//
//   <target> [--seconds S] [--seed N] DIR...
//
// Every file of the folders (that the target takes) is first fed as it is (the corpus and the
// regression fixtures), then mutations of them until S seconds (default 5) have passed. A file that
// faults is copied to "crash-<n>.<ext>" in the working folder before the process ends. Built with
// clang and -DCORVANE_LIBFUZZER=ON, each target is a libFuzzer entry instead.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fuzz {

struct Target {
  const char* name;               // as the program is called, for its messages
  std::vector<std::string> exts;  // the kinds of file it takes: lower case, with their dot
  // A fresh editor working below `work`; returns the folder where inputs are written, which also
  // gets a copy of every corpus file so that a file's relative references find their neighbours.
  // Called at the start and every few hundred inputs (each one logs, and the log keeps every line).
  std::function<std::filesystem::path(const std::filesystem::path& work)> fresh;
  // Feeds one input; corvane::Error is a refusal, any other exception a fault.
  std::function<void(const std::filesystem::path& input)> feed;
  // Lets the editor go before the working folder is removed.
  std::function<void()> release;
};

// Each target's source defines it.
const Target& target();

}  // namespace fuzz
