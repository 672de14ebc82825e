/*
 * Records each log line in order, optionally echoing it to stderr as "category: Warning: text".
 */
#include "headless/output_log.hpp"

#include <cstdio>

namespace unreal {

void OutputLog::write(Verbosity v, std::string text, std::string category) {
  if (echo) {
    // Log lines carry no tag.
    const char* tag = v == Verbosity::Warning ? "Warning: " : v == Verbosity::Error ? "Error: " : "";
    std::fprintf(stderr, "%s: %s%s\n", category.c_str(), tag, text.c_str());
  }
  lines_.push_back({v, std::move(category), std::move(text)});
}

}  // namespace unreal
