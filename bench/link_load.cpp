// The link under load, over real loopback sockets and the real clock:
// - FloodRate: one Blender sends a burst of small "xf" messages as fast as the kernel takes them;
//   frames run back to back until every message is handled. Reports messages per second and the
//   longest frame of link work (it must stay near the decode budget, whatever the burst).
// - HelloWhileFlooding: the linked Blender floods without pause; a second one asks to take over.
//   Reports the time and the frames until its hello is answered.
// - HaveMillion: a hello (0) or resync (1) listing 1,000,000 ids that no actor holds, of this level
//   (0: every one is searched for and reported gone) or of another level (1: none is), timed from
//   the message's first byte until the snapshot with its "gone" list has arrived.
// - CoalesceDistinct: one batch of N "phys" messages with distinct ids through _coalesce.
// - HoldWhilePlaying: while play-in-editor pauses the link, N "xf" messages are held, then a
//   camera ("cam", one of a kind) arrives with every frame; reports the time to hold each camera.
// - MergeIntoHeldParams: a "mat_params" of N parameters is held, and another for the same path
//   (N parameters, or one) merges into it.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "editor_link/link/coalesce.hpp"
#include "editor_link/link/limits.hpp"
#include "editor_link/link/server.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/link/tables.hpp"
#include "headless/editor.hpp"
#include "link_host.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using corvane_bench::arrived;
using corvane_bench::connect_to;
using corvane_bench::g_handled;
using corvane_bench::Host;
using corvane_bench::send_all;

std::string xf_line(long long i) {
  return "{\"t\":\"xf\",\"items\":[[\"a" + std::to_string(i) + "\",[1.5,2.5,3.5,0.0,0.0,0.0,1.0,1.0,1.0]]]}\n";
}

void BM_FloodRate(benchmark::State& st) {
  const long long n = st.range(0);
  std::string burst;
  for (long long i = 0; i < n; ++i) burst += xf_line(i);
  double worst = 0, link_time = 0;
  long long frames = 0, slow_frames = 0;
  for (auto _ : st) {
    Host h;
    int fd = connect_to(h.port);
    h.frame();
    g_handled = 0;
    std::thread sender([&] { send_all(fd, burst); });
    while (g_handled < n) {
      double d = h.frame();
      worst = std::max(worst, d);
      slow_frames += d > 0.020;
      link_time += d;
      ++frames;
    }
    sender.join();
    ::close(fd);
  }
  st.SetItemsProcessed(n * st.iterations());
  st.SetBytesProcessed(std::int64_t(burst.size()) * st.iterations());
  st.counters["worst_frame_ms"] = worst * 1e3;  // on a loaded machine, descheduling shows here
  st.counters["frames_over_20ms"] = double(slow_frames) / double(st.iterations());
  st.counters["frames"] = double(frames) / double(st.iterations());
  st.counters["msgs_per_s_of_link_time"] = double(n * st.iterations()) / link_time;
}

void BM_HelloWhileFlooding(benchmark::State& st) {
  const std::string chunk = [] {
    std::string s;
    for (int i = 0; i < 2000; ++i) s += xf_line(i);
    return s;
  }();
  double total_s = 0;
  long long total_frames = 0;
  for (auto _ : st) {
    Host h;
    int flood = connect_to(h.port);
    h.frame();
    std::atomic<bool> go{true};
    std::thread sender([&] {
      while (go && send_all(flood, chunk)) {
      }
    });
    for (int i = 0; i < 30; ++i) h.frame();  // the flood is well under way
    int b = connect_to(h.port);
    send_all(b, "{\"t\":\"hello\",\"client\":\"B\",\"version\":16,\"takeover\":true}\n");
    auto t0 = Clock::now();
    long long frames = 0;
    std::string got;
    for (;;) {
      h.frame();
      ++frames;
      pollfd p{b, POLLIN, 0};
      char buf[4096];
      if (::poll(&p, 1, 0) > 0) {
        ssize_t r = ::recv(b, buf, sizeof buf, 0);
        if (r > 0) got.append(buf, std::size_t(r));
      }
      if (got.find("\"t\":\"hello\"") != std::string::npos || frames > 100000) break;
    }
    total_s += std::chrono::duration<double>(Clock::now() - t0).count();
    total_frames += frames;
    go = false;
    ::shutdown(flood, SHUT_RDWR);
    sender.join();
    ::close(flood);
    ::close(b);
  }
  st.counters["hello_ms"] = total_s * 1e3 / double(st.iterations());
  st.counters["hello_frames"] = double(total_frames) / double(st.iterations());
}

void BM_HaveMillion(benchmark::State& st) {
  const bool resync = st.range(0) == 1;
  const std::string prefix = st.range(1) == 0 ? "/Game/Maps/Bench.Bench:PersistentLevel.Gone_"
                                              : "/Game/Maps/Other.Other:PersistentLevel.Gone_";
  std::string line = resync ? "{\"t\":\"resync\",\"have\":[" : "{\"t\":\"hello\",\"version\":16,\"have\":[";
  for (int i = 0; i < 1000000; ++i) line += (i ? ",\"" : "\"") + prefix + std::to_string(i) + "\"";
  line += "]}\n";
  double total_s = 0, worst = 0;
  for (auto _ : st) {
    Host h;
    int fd = connect_to(h.port);
    h.frame();
    if (resync) send_all(fd, "{\"t\":\"hello\",\"version\":16}\n");
    std::string got;
    auto wait_snapshot = [&] {
      got.clear();
      for (long long frames = 0; frames < 1000000; ++frames) {
        worst = std::max(worst, h.frame());
        if (arrived(fd, got, "\"t\":\"snapshot\"") && got.back() == '\n') return;
      }
    };
    if (resync) wait_snapshot();
    worst = 0;
    auto t0 = Clock::now();
    std::thread sender([&] { send_all(fd, line); });
    wait_snapshot();
    total_s += std::chrono::duration<double>(Clock::now() - t0).count();
    sender.join();
    if (got.find("\"gone\":[") == std::string::npos) st.SkipWithError("no gone list");
    ::close(fd);
  }
  st.counters["ms"] = total_s * 1e3 / double(st.iterations());
  st.counters["MB"] = double(line.size()) / 1e6;
  st.counters["worst_frame_ms"] = worst * 1e3;
}

void BM_CoalesceDistinct(benchmark::State& st) {
  const long long n = st.range(0);
  for (auto _ : st) {
    st.PauseTiming();
    std::vector<corvane::Json> batch;
    batch.reserve(std::size_t(n));
    for (long long i = 0; i < n; ++i) batch.push_back({{"t", "phys"}, {"id", std::string("a").append(std::to_string(i))}, {"sim", true}});
    st.ResumeTiming();
    benchmark::DoNotOptimize(corvane_editor::_coalesce(std::move(batch)));
  }
  st.SetItemsProcessed(n * st.iterations());
}

void BM_HoldWhilePlaying(benchmark::State& st) {
  const long long n = st.range(0);
  corvane_editor::S& s = corvane_editor::state();
  corvane::Json items = corvane::Json::array();
  for (int i = 0; i < 8; ++i)
    items.push_back(corvane::Json::array({"/Game/Maps/Demo.Demo:PersistentLevel.Crate_" + std::to_string(i),
                                          corvane::Json::array({1.5, 2.5, 3.5, 0, 0, 0, 1, 1, 1})}));
  s.pending.clear();
  for (long long i = 0; i < n; ++i) corvane_editor::_hold(corvane::Json{{"t", "xf"}, {"items", items}});
  const corvane::Json cam{{"t", "cam"}, {"loc", {1, 2, 3}}, {"rot", {0, 0, 0}}, {"fov", 90}};
  for (auto _ : st) corvane_editor::_hold(cam);
  st.counters["held"] = double(s.pending.size());
  s.pending.clear();
}

// A transform that arrives while the held queue is full (MAX_HELD messages, one of them a transform)
// is folded into the held ones: at once when the held transform is the last message (behind:0), by
// one pass through the queue when another message was held after it (behind:1).
void BM_TransformIntoAFullQueue(benchmark::State& st) {
  const bool behind = st.range(0) != 0;
  corvane_editor::S& s = corvane_editor::state();
  s.pending.clear();
  corvane::Json items = corvane::Json::array();
  for (int i = 0; i < 8; ++i)
    items.push_back(corvane::Json::array({"/Game/Maps/Demo.Demo:PersistentLevel.Crate_" + std::to_string(i),
                                          corvane::Json::array({1.5, 2.5, 3.5, 0, 0, 0, 1, 1, 1})}));
  corvane_editor::_hold(corvane::Json{{"t", "xf"}, {"items", items}});
  for (std::size_t i = 1; i < corvane_editor::MAX_HELD; ++i)
    corvane_editor::_hold(corvane::Json{{"t", "tags"}, {"id", std::string("a").append(std::to_string(i))}, {"tags", {"x"}}});
  for (auto _ : st) {
    if (behind) {
      st.PauseTiming();
      s.pending.pop_front();
      s.pending.push_back(corvane::Json{{"t", "tags"}, {"id", "b"}, {"tags", {"x"}}});
      st.ResumeTiming();
    }
    corvane::Json xf{{"t", "xf"}, {"items", items}};
    benchmark::DoNotOptimize(corvane_editor::_hold_in_place(xf));
  }
  st.counters["held"] = double(s.pending.size());
  s.pending.clear();
}

// A "mat_params" for one path with `n` parameters "p<from>".. (floats), as Blender sends a material's.
corvane::Json mat_params(int from, int n) {
  corvane::Json params = corvane::Json::object();
  for (int i = from; i < from + n; ++i)
    params.get_ref<corvane::Json::object_t&>().emplace_back("p" + std::to_string(i), 0.25 * i);
  return corvane::Json{{"t", "mat_params"}, {"path", "/Game/Tremsel/Materials/M_Big"}, {"params", std::move(params)}};
}

// While play-in-editor pauses the link, a material's N parameters are held and a second message for
// the same material merges into them: all N again, half of them new (one:0), or one (one:1). Times
// the second hold; reports the parameters looked at per hold.
void BM_MergeIntoHeldParams(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  const bool one = st.range(1) != 0;
  corvane_editor::S& s = corvane_editor::state();
  long long visits = 0;
  for (auto _ : st) {
    st.PauseTiming();
    if (!one || s.pending.empty()) {
      s.pending.clear();
      corvane_editor::_hold(mat_params(0, n));
    }
    corvane::Json m = one ? mat_params(n + 7, 1) : mat_params(n / 2, n);
    const long long before = corvane_editor::param_visits();
    st.ResumeTiming();
    corvane_editor::_hold(std::move(m));
    st.PauseTiming();
    visits += corvane_editor::param_visits() - before;
    st.ResumeTiming();
  }
  st.counters["visits"] = benchmark::Counter(double(visits), benchmark::Counter::kAvgIterations);
  st.counters["held_MB"] = double(s.held_bytes) / 1e6;
  s.pending.clear();
}

}  // namespace

BENCHMARK(BM_MergeIntoHeldParams)->ArgNames({"n", "one"})->ArgsProduct({{10000, 60000, 100000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformIntoAFullQueue)->ArgName("behind")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HoldWhilePlaying)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HaveMillion)->ArgNames({"resync", "other_level"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CoalesceDistinct)->Arg(8000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodRate)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HelloWhileFlooding)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
