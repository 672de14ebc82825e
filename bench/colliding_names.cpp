// Names from Blender that share a hash bucket: a "mat_params" of N parameters decoded, and merged
// into its held twin while play-in-editor pauses the link, with
// - names:0, ordinary names ("param_0000000000", "param_0000000001", ...);
// - names:1, names that the standard library's unseeded string hash (libstdc++'s std::hash, which the
//   member index of the decoder and the held twin's name index used) gives one and the same value,
//   all 16 printable ASCII characters long, made here in seconds, as anyone could make them;
// and the tables hashed
// - seam:0, with the process's key, drawn at start (common/keyed_hash.hpp);
// - seam:1, with every name in one bucket (HashSeam::one_bucket): what names chosen against a key
//   that had become known would make of the tables, the worst the keyed hash can come to.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/codec.hpp"
#include "common/keyed_hash.hpp"
#include "editor_link/link/coalesce.hpp"
#include "editor_link/link/state.hpp"

namespace {

// libstdc++'s string hash (_Hash_bytes, the 64-bit Murmur variant, seed 0xc70f6907) over 16 bytes:
// the state after the first 8-byte word, xored with the mixed second word, fixes the result. Every
// step can be undone, so for any first word there is exactly one second word that brings the state
// to a chosen value; a name is kept when that word is printable ASCII but a quote or backslash, as
// is about one in 3,000.
constexpr std::uint64_t kMul = 0xc6a4a7935bd1e995ull;
constexpr std::uint64_t kSeed = 0xc70f6907ull;

std::uint64_t shift_mix(std::uint64_t v) { return v ^ (v >> 47); }  // its own inverse
std::uint64_t inverse(std::uint64_t a) {
  std::uint64_t x = a;                                  // right to 3 bits for an odd a
  for (int i = 0; i < 5; ++i) x *= 2 - a * x;          // each step doubles the bits
  return x;
}
std::uint64_t mix(std::uint64_t w) { return shift_mix(w * kMul) * kMul; }
std::uint64_t unmix(std::uint64_t y) {
  static const std::uint64_t inv = inverse(kMul);
  return shift_mix(y * inv) * inv;
}

// A character a name may hold as it is on the wire: printable ASCII but the quote and backslash.
bool plain(unsigned char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }

std::vector<std::string> colliding_names(std::size_t n) {
  const std::uint64_t h0 = kSeed ^ (16 * kMul);
  const std::uint64_t target = 0x5eed5eed5eed5eedull;  // any value: the state after both words, less the last multiply
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-";
  std::vector<std::string> out;
  out.reserve(n);
  for (std::uint64_t i = 0; out.size() < n; ++i) {
    char first[8];
    for (int k = 0; k < 8; ++k) first[k] = kDigits[(i >> (6 * k)) & 63];
    std::uint64_t w1;
    std::memcpy(&w1, first, 8);
    const std::uint64_t w2 = unmix(target ^ ((h0 ^ mix(w1)) * kMul));
    char second[8];
    std::memcpy(second, &w2, 8);
    bool ok = true;
    for (char c : second) ok = ok && plain(static_cast<unsigned char>(c));
    if (ok) out.push_back(std::string(first, 8) + std::string(second, 8));
  }
  const std::size_t h = std::hash<std::string>()(out[0]);
  for (const auto& s : out)
    if (std::hash<std::string>()(s) != h) throw std::logic_error("the names do not collide");
  return out;
}

// As long as the colliding ones: "param_0000000042".
std::vector<std::string> ordinary_names(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) {
    std::string d = std::to_string(i);
    out.push_back("param_" + std::string(10 - d.size(), '0') + d);
  }
  return out;
}

const std::vector<std::string>& names(bool colliding, std::size_t n) {
  static std::vector<std::string> c, o;
  auto& v = colliding ? c : o;
  if (v.size() < n) v = colliding ? colliding_names(n) : ordinary_names(n);
  return v;
}

// A "mat_params" of one material with the parameters names[from, from + n), floats.
corvane::Json mat_params(const std::vector<std::string>& names, std::size_t from, std::size_t n) {
  corvane::Json params = corvane::Json::object();
  for (std::size_t i = from; i < from + n; ++i)
    params.get_ref<corvane::Json::object_t&>().emplace_back(names[i], 0.25 * double(i));
  return corvane::Json{{"t", "mat_params"}, {"path", "/Game/Tremsel/Materials/M_Big"}, {"params", std::move(params)}};
}


// Decodes the message as the link reads it from the socket.
void BM_DecodeParams(benchmark::State& st) {
  const auto n = static_cast<std::size_t>(st.range(0));
  const std::string line = corvane::encode(mat_params(names(st.range(1) != 0, n), 0, n));
  std::optional<corvane::HashSeam> seam;
  if (st.range(2)) seam.emplace(corvane::HashSeam::one_bucket);
  for (auto _ : st) corvane::release(corvane::decode(line));
  st.counters["line_MB"] = double(line.size()) / 1e6;
}

// A held "mat_params" of N parameters and a second one for the same material, N parameters half
// of them new: times the second hold, which indexes the held map and looks every name up in it.
void BM_MergeIntoHeldTwin(benchmark::State& st) {
  const auto n = static_cast<std::size_t>(st.range(0));
  const auto& all = names(st.range(1) != 0, n + n / 2);
  std::optional<corvane::HashSeam> seam;
  if (st.range(2)) seam.emplace(corvane::HashSeam::one_bucket);
  corvane_editor::S& s = corvane_editor::state();
  for (auto _ : st) {
    st.PauseTiming();
    corvane_editor::_drop_held();
    while (corvane::disposing()) corvane::dispose_some(std::size_t(1) << 20, 1.0);
    corvane_editor::_hold(mat_params(all, 0, n));
    corvane::Json m = mat_params(all, n / 2, n);
    st.ResumeTiming();
    corvane_editor::_hold(std::move(m));
  }
  st.counters["held_params"] = double(s.pending.empty() ? 0 : s.pending.back()["params"].size());
  corvane_editor::_drop_held();
  while (corvane::disposing()) corvane::dispose_some(std::size_t(1) << 20, 1.0);
}

}  // namespace

// The one-bucket rows are quadratic by design: one iteration each.
BENCHMARK(BM_DecodeParams)->ArgNames({"n", "names", "seam"})->ArgsProduct({{42000}, {0, 1}, {0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeParams)->ArgNames({"n", "names", "seam"})->Args({42000, 1, 1})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeIntoHeldTwin)->ArgNames({"n", "names", "seam"})->ArgsProduct({{42000}, {0, 1}, {0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeIntoHeldTwin)->ArgNames({"n", "names", "seam"})->Args({42000, 1, 1})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
