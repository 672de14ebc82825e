// One long line must not hold up the editor's frame, and an idle frame costs one poll. Over real
// loopback sockets and the real clock:
// - LongLine/0, /1 and /2: Blender sends one line of about 200 MB ({"t":"bulk","v":[...]} holding
//   25,000,000 seven-digit integers, or 9,100,000 objects {"i":N,"x":0.5}), or of 255 MiB (one text
//   member, {"t":"synced","x":"yyyy..."}), then a hello. Frames run back to back until the hello is
//   answered and the line's value is freed. Reports the time to the answer, the total link time, the
//   longest frame, the frames, and the peak rise of the resident memory over the line's size
//   (sampled every frame; the copy the client sends from is not counted); then idle frames at 60 a
//   second for 10 s, and the resident memory left over the start 1, 3 and 10 s after the value was
//   freed (the allocator's settings are the host's, unreal::keep_freed_memory).
// - LongLine/3 and /4 with a size of 1, 16 or 255 MiB: the line holds one number member of about that
//   size, {"t":"synced","x":1111...1} (an integer) or {"t":"synced","x":-0.000...0001e5} (a float);
//   reported as above.
// - IdleStep: one frame step with a linked Blender and nothing to do (an empty level);
//   EmptyPoll: one poll over two sockets without waiting, the floor of any frame that looks at them.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/codec.hpp"
#include "editor_link/link/tick.hpp"
#include "headless/heap.hpp"
#include "link_host.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using corvane_bench::arrived;
using corvane_bench::connect_to;
using corvane_bench::Host;
using corvane_bench::send_all;

long resident_bytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * ::sysconf(_SC_PAGESIZE);
}

enum Kind { NUMBERS, OBJECTS, TEXT, INT, FLOAT };

std::string long_line(Kind kind, std::size_t mib = 255) {
  if (kind == INT || kind == FLOAT) {
    std::string line = kind == INT ? "{\"t\":\"synced\",\"x\":1" : "{\"t\":\"synced\",\"x\":-0.";
    line.append((mib << 20) - line.size() - 6, kind == INT ? '1' : '0');
    return line + (kind == INT ? "11111" : "1e5") + "}\n";
  }
  if (kind == TEXT) {
    const std::string head = "{\"t\":\"synced\",\"x\":\"";
    std::string line = head;
    line.append((std::size_t(255) << 20) - head.size() - 3, 'y');  // the whole line 255 MiB
    return line + "\"}\n";
  }
  const bool objects = kind == OBJECTS;
  std::string line = "{\"t\":\"bulk\",\"v\":[";
  line.reserve(201u << 20);
  const long n = objects ? 9100000 : 25000000;
  for (long i = 0; i < n; ++i) {
    if (i) line += ',';
    const std::string num = std::to_string(1000000 + i % 9000000);
    if (objects)
      line.append("{\"i\":").append(num).append(",\"x\":0.5}");
    else
      line += num;
  }
  line += "]}\n";
  return line;
}

void BM_LongLine(benchmark::State& st) {
  const Kind kind = Kind(st.range(0));
  const std::string line = (kind >= INT ? long_line(kind, std::size_t(st.range(1))) : long_line(kind)) +
                           "{\"t\":\"hello\",\"version\":16}\n";
  double answer_s = 0, link_s = 0, worst = 0, peak_rise = 0;
  double left_mb[3] = {};  // resident memory over the start, 1, 3 and 10 s after the value was freed
  long long frames = 0;
  for (auto _ : st) {
    Host h;
    int fd = connect_to(h.port);
    h.frame();
    const long base = resident_bytes();
    long peak = base;
    std::string got;
    auto t0 = Clock::now();
    std::thread sender([&] { send_all(fd, line); });
    bool answered = false;
    while (!answered || corvane::disposing()) {
      const double d = h.frame();
      if (std::getenv("LONG_LINE_TRACE") && d > 0.03)
        std::fprintf(stderr, "frame %lld: %.1f ms, rss %ld MB, disposing %d, answered %d\n", frames, d * 1e3,
                     resident_bytes() >> 20, int(corvane::disposing()), int(answered));
      worst = std::max(worst, d);
      link_s += d;
      ++frames;
      peak = std::max(peak, resident_bytes());
      if (!answered && arrived(fd, got, "\"t\":\"hello\"")) {
        answered = true;
        answer_s += std::chrono::duration<double>(Clock::now() - t0).count();
      }
    }
    sender.join();
    peak_rise = std::max(peak_rise, double(peak - base) / double(line.size()));
    // Idle, as the editor is between two pieces of work: the freed memory should go back on its own.
    const auto freed = Clock::now();
    const double marks[3] = {1, 3, 10};
    for (int m = 0; m < 3; ++m) {
      while (std::chrono::duration<double>(Clock::now() - freed).count() < marks[m]) {
        h.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
      }
      left_mb[m] = std::max(left_mb[m], double(resident_bytes() - base) / double(1 << 20));
    }
    ::close(fd);
  }
  const double n = double(st.iterations());
  st.counters["answer_ms"] = answer_s * 1e3 / n;
  st.counters["link_ms"] = link_s * 1e3 / n;
  st.counters["worst_frame_ms"] = worst * 1e3;
  st.counters["frames"] = double(frames) / n;
  st.counters["peak_rss_x_line"] = peak_rise;
  st.counters["left_1s_MiB"] = left_mb[0];
  st.counters["left_3s_MiB"] = left_mb[1];
  st.counters["left_10s_MiB"] = left_mb[2];
}

void BM_IdleStep(benchmark::State& st) {
  Host h;
  int fd = connect_to(h.port);
  send_all(fd, "{\"t\":\"hello\",\"version\":16}\n");
  std::string got;
  for (int i = 0; i < 100000 && !arrived(fd, got, "\"t\":\"snapshot\""); ++i) h.frame();
  for (auto _ : st) corvane_editor::_step(1.0 / 60);
  ::close(fd);
}

void BM_EmptyPoll(benchmark::State& st) {
  int a[2], b[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, a) != 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, b) != 0) std::abort();
  pollfd p[2] = {{a[0], POLLIN, 0}, {b[0], POLLIN, 0}};
  for (auto _ : st) benchmark::DoNotOptimize(::poll(p, 2, 0));
  for (int fd : {a[0], a[1], b[0], b[1]}) ::close(fd);
}

}  // namespace

BENCHMARK(BM_LongLine)->ArgName("kind")->DenseRange(NUMBERS, TEXT)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LongLine)
    ->ArgNames({"kind", "MiB"})
    ->ArgsProduct({{INT, FLOAT}, {1, 16, 255}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_IdleStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmptyPoll)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  unreal::keep_freed_memory();  // as the headless editor's process runs
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
