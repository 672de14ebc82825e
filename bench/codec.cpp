// Throughput of the wire codec on a 10 MB message of numbers and on 10,000 small "xf" messages.
// bench/codec_py.py times Python's json module on the same data; bench/codec_ratio.py prints
// both and the ratio. Keep the data below in step with codec_py.py.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/codec.hpp"
#include "common/pyfloat.hpp"

using corvane::Json;

namespace {

// Builds the large numbers message: 1,290,000 values under "h", every fourth an integer in
// [-50000, 49999] and the rest doubles with three decimals in about [-1000, 1000]. For example,
// i=0 gives -50000, and i=1 gives (7919 - 1000000) / 1000 = -992.081.
Json numbers_message() {
  Json h = Json::array();
  // Values are appended straight to the array's own vector, which is reserved to the final count
  // so it never regrows.
  auto& a = h.get_ref<Json::array_t&>();
  a.reserve(1290000);
  for (std::int64_t i = 0; i < 1290000; ++i) {
    if (i % 4 == 0)
      a.emplace_back((i * 31) % 100000 - 50000);
    else
      a.emplace_back(double((i * 7919) % 2000003 - 1000000) / 1000.0);
  }
  return Json{{"t", "terrain_heights"}, {"name", "Landscape_1"}, {"h", std::move(h)}};
}

// Each message holds one item, an id and 15 numbers: three in about [-1000, 1000] with three
// decimals, nine in [-1, 1] with six decimals, and three from 0.01 to 3.00.
std::vector<Json> xf_messages() {
  std::vector<Json> out;
  out.reserve(10000);
  for (std::int64_t i = 0; i < 10000; ++i) {
    Json xf = Json::array();
    for (std::int64_t k = 0; k < 3; ++k) xf.push_back(double((i * (k + 3) * 7919) % 2000001 - 1000000) / 1000.0);
    for (std::int64_t k = 3; k < 12; ++k) xf.push_back(double((i * (k + 11) * 104729) % 2000001 - 1000000) / 1000000.0);
    for (std::int64_t k = 12; k < 15; ++k) xf.push_back(double((i * k) % 300 + 1) / 100.0);
    char id[16];
    // The id is 'a' followed by six zero-padded digits, for example "a000042", which fits in 16
    // bytes.
    std::snprintf(id, sizeof id, "a%06lld", static_cast<long long>(i));
    out.push_back(Json{{"t", "xf"}, {"items", Json::array({Json::array({id, std::move(xf)})})}});
  }
  return out;
}

// Function-local statics build each data set once, on first use, so the setup cost stays outside
// the timed loops; the encoded texts are what the decode benchmarks read.
const Json& numbers() {
  static const Json v = numbers_message();
  return v;
}
const std::string& numbers_text() {
  static const std::string t = corvane::encode(numbers());
  return t;
}
const std::vector<Json>& xfs() {
  static const std::vector<Json> v = xf_messages();
  return v;
}
const std::vector<std::string>& xf_lines() {
  static const std::vector<std::string> v = [] {
    std::vector<std::string> out;
    for (const auto& m : xfs()) out.push_back(corvane::encode(m));
    return out;
  }();
  return v;
}
// The total is summed afresh on each call from the encoded line lengths.
std::size_t xf_bytes() {
  std::size_t n = 0;
  for (const auto& l : xf_lines()) n += l.size();
  return n;
}

void BM_EncodeNumbers(benchmark::State& st) {
  const Json& v = numbers();
  std::size_t n = 0;
  for (auto _ : st) {
    std::string s = corvane::encode(v);
    n = s.size();
    benchmark::DoNotOptimize(s);
  }
  // Throughput is counted in encoded text bytes, with n taken from the last encode.
  st.SetBytesProcessed(std::int64_t(n) * st.iterations());
  st.counters["text_bytes"] = double(n);
}

void BM_DecodeNumbers(benchmark::State& st) {
  const std::string& t = numbers_text();
  // Each decoded value is handed to corvane::release inside the timed loop, so that cost is
  // counted too.
  for (auto _ : st) corvane::release(corvane::decode(t));
  st.SetBytesProcessed(std::int64_t(t.size()) * st.iterations());
  st.counters["text_bytes"] = double(t.size());
}

void BM_EncodeXf(benchmark::State& st) {
  const auto& ms = xfs();
  for (auto _ : st)
    for (const auto& m : ms) benchmark::DoNotOptimize(corvane::encode(m));
  st.SetItemsProcessed(std::int64_t(ms.size()) * st.iterations());
  st.SetBytesProcessed(std::int64_t(xf_bytes()) * st.iterations());
  st.counters["text_bytes"] = double(xf_bytes());
}

void BM_DecodeXf(benchmark::State& st) {
  const auto& ls = xf_lines();
  for (auto _ : st)
    for (const auto& l : ls) corvane::release(corvane::decode(l));
  st.SetItemsProcessed(std::int64_t(ls.size()) * st.iterations());
  st.SetBytesProcessed(std::int64_t(xf_bytes()) * st.iterations());
  st.counters["text_bytes"] = double(xf_bytes());
}

// The per-actor rounding of a transform: 15 values to 3, 6 and 5 decimals.
void BM_RoundXf(benchmark::State& st) {
  std::vector<double> raw;
  for (int i = 0; i < 1500; ++i) raw.push_back(double((i * 7919) % 2000003 - 1000000) / 7.0);
  for (auto _ : st) {
    double acc = 0;
    // Indices cycle through 15 slots: slots 0–2 round to 3 decimals, 3–11 to 6 and 12–14 to 5, so
    // i=17 (slot 2) rounds to 3. The sum goes to DoNotOptimize so the work is kept.
    for (std::size_t i = 0; i < raw.size(); ++i) acc += corvane::round_to(raw[i], i % 15 < 3 ? 3 : i % 15 < 12 ? 6 : 5);
    benchmark::DoNotOptimize(acc);
  }
  st.SetItemsProcessed(std::int64_t(raw.size()) * st.iterations());
}

}  // namespace

// Large messages as the connection sends them: encoded, written out, and their block given back for
// the next one. The time per megabyte must not grow past 32 MiB, where the allocator starts mapping
// every block afresh.
void BM_EncodeLarge(benchmark::State& st) {
  const auto mb = static_cast<std::size_t>(st.range(0));
  Json ids = Json::array();
  // Each encoded id takes about 72 bytes (a 63-character prefix, the digits, quotes and a comma),
  // so mb*1e6/72 ids come to roughly mb megabytes; for example, 16 gives 222,222 ids.
  for (std::size_t i = 0; i < mb * 1000000 / 72; ++i)
    ids.push_back("/Game/Maps/Synthetic.Synthetic:PersistentLevel.StaticMeshActor_" + std::to_string(i));
  const Json msg{{"t", "remove"}, {"ids", std::move(ids)}};
  std::size_t bytes = 0;
  double spent = 0;
  for (auto _ : st) {
    // Only the encode is timed; give_back runs outside `spent` and hands the text's block back for
    // the next encode.
    const double t0 = corvane::clock::now();
    std::string text = corvane::encode(msg);
    spent += corvane::clock::now() - t0;
    bytes = text.size();
    corvane::give_back(std::move(text));
  }
  st.counters["MB"] = static_cast<double>(bytes) / 1e6;
  // Milliseconds per MB is seconds spent × 1000, divided by the iterations, divided by the encoded
  // megabytes; 1.6 s over 10 iterations of 16 MB gives 10.
  st.counters["ms_per_MB"] = spent * 1e3 / static_cast<double>(st.iterations()) / (static_cast<double>(bytes) / 1e6);
}

BENCHMARK(BM_EncodeNumbers)->Unit(benchmark::kMillisecond);
// Sizes 16 and 31 fall below 32 MiB, and 48 and 96 fall above it, so any jump in ms_per_MB across
// that mark shows up.
BENCHMARK(BM_EncodeLarge)->Arg(16)->Arg(31)->Arg(48)->Arg(96)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeXf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeXf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundXf)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
