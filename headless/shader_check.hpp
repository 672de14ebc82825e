#pragma once
// The HLSL check the material compiler stand-in makes, and the cache of its results.
//
// glslang's HLSL front end, linked in, parses and type-checks a program and links its entry point.
// No SPIR-V is generated: legalising it for the target (the inlining that took seconds for one large
// program) adds nothing to a syntax and type check. The check touches no editor state, so any thread
// may run it.
#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>

namespace unreal {

enum class ShaderStage { Compute, Pixel };

struct ShaderCheck {
  bool ok = false;
  std::string log;  // glslang's messages, "ERROR: 0:<line>: ..." lines among them
};

// Checks `source` as a `stage` shader whose entry point is `entry`.
ShaderCheck check_hlsl(const std::string& source, ShaderStage stage, const std::string& entry = "main");

// Results of checks already made, keyed by a digest of the stage, the entry point and the exact
// text, as the engine keeps compiled shaders by the hash of their source: a text is checked once
// for all materials and requests, until the cache is full.
class ShaderCheckCache {
 public:
  // The oldest result is dropped past this many: one result is a digest and a short log.
  static constexpr std::size_t MAX_ENTRIES = 4096;

  // The result for `source`, checked now when the cache does not hold it.
  const ShaderCheck& check(const std::string& source, ShaderStage stage, const std::string& entry = "main");
  // How many checks ran (texts the cache did not hold).
  int checks() const { return checks_; }

 private:
  std::unordered_map<std::string, ShaderCheck> results_;
  std::deque<std::string> order_;  // keys, oldest first
  int checks_ = 0;
};

}  // namespace unreal
