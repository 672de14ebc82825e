#pragma once
// The yardstick of the export benchmarks: one plain write of as many bytes as the export writes, so
// an export's time reads as a multiple of what the disk alone costs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>

inline void time_plain_write(benchmark::State& state, std::size_t size, const std::string& out) {
  const std::string bytes(size, '\x5a');
  for (auto _ : state) {
    std::ofstream o(out, std::ios::binary | std::ios::trunc);
    o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    o.close();
    benchmark::DoNotOptimize(o.good());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
