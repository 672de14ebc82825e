// What a frame's flush costs while a large message goes out. A message of N MB (a level's snapshot
// is about 311 MB at a million actors) is queued behind a short line and written out over frames to a
// peer that takes a fixed amount per frame (16 MiB, about what Blender reads from loopback in a
// frame), while each frame also queues a few short lines, as the scans do. The socket stands in for
// the kernel: it copies what it takes into a buffer of its own. Reports the longest flush (the last
// one also lets the message's block go), the longest while the message is still going out, the
// average one and the frames; bytes_copied is what the connection copied of its queued output.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "editor_link/link/conn.hpp"

namespace {

using namespace corvane_editor;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = std::size_t(1) << 20;

// Takes up to `allowance` bytes until the next frame gives it more, copying them as a send would.
struct PeerSocket : Socket {
  std::size_t allowance = 0;
  std::size_t taken = 0;
  std::unique_ptr<char[]> kernel{new char[IO_CHUNK_BYTES]};
  void set_nonblocking() override {}
  bool set_nodelay() override { return true; }
  IoResult send(const char* data, std::size_t len) override {
    const std::size_t n = std::min({len, allowance, IO_CHUNK_BYTES});
    if (n == 0) return {IoStatus::would_block, 0, {}};
    std::memcpy(kernel.get(), data, n);
    allowance -= n;
    taken += n;
    return {IoStatus::ok, n, {}};
  }
  IoResult recv(char*, std::size_t) override { return {IoStatus::would_block, 0, {}}; }
  IoResult peek() override { return {IoStatus::would_block, 0, {}}; }
  void close() override {}
};

void BM_BigMessageFlushes(benchmark::State& st) {
  const std::size_t size = std::size_t(st.range(0)) * 1000000;
  constexpr std::size_t kPerFrame = 16 * kMiB;
  const std::string small = R"({"t":"xf","items":[["a000042",[1.0,2.0,3.0]]]})";
  double worst = 0, worst_under_way = 0, total = 0;
  std::size_t frames = 0, copied = 0;
  for (auto _ : st) {
    st.PauseTiming();
    auto owned = std::make_unique<PeerSocket>();
    PeerSocket* sock = owned.get();
    Conn c(std::move(owned), PeerAddr{"127.0.0.1", 1});
    std::string big(size, 'x');  // written through, as an encoded snapshot is
    big.reserve(size + 1);
    c.send_line(std::string(small));
    c.send_line(std::move(big));
    const std::size_t big_end = small.size() + 1 + size + 1;
    std::size_t queued = big_end;
    st.ResumeTiming();
    while (sock->taken < queued) {
      sock->allowance = kPerFrame;
      const auto t0 = Clock::now();
      c.flush();
      const double s = std::chrono::duration<double>(Clock::now() - t0).count();
      worst = std::max(worst, s);
      if (sock->taken < big_end) worst_under_way = std::max(worst_under_way, s);
      total += s;
      ++frames;
      if (sock->taken >= big_end) continue;  // the scans' lines go on only while the message does
      for (int i = 0; i < 8; ++i) c.send_line(std::string(small));
      queued += 8 * (small.size() + 1);
    }
    copied = c.copied_bytes();
  }
  const double n = double(st.iterations());
  st.counters["worst_flush_ms"] = worst * 1e3;
  st.counters["worst_under_way_ms"] = worst_under_way * 1e3;
  st.counters["mean_flush_ms"] = total * 1e3 / double(frames);
  st.counters["frames"] = double(frames) / n;
  st.counters["bytes_copied"] = double(copied);
}

}  // namespace

BENCHMARK(BM_BigMessageFlushes)->ArgName("MB")->Arg(64)->Arg(311)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
