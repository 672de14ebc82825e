// The scans over a 100,000-actor synthetic level, with a linked Blender whose socket takes every
// byte: an idle frame step, a frame step at 60 frames per second (a sweep slice of about 17
// actors), one sweep slice with a full quota (bounded by the time budget), a whole pass including
// the end-of-pass listing, the snapshot, building the level, and the memory the link holds per
// known actor. Then, frame after frame through the frame step as Blender's messages arrive: the
// snapshot of a million-actor level after a hello and after a resync, and a hello listing a million
// ids on the 100,000-actor level, each with its longest frame.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <nlohmann/json.hpp>

#include "bench/growth.hpp"
#include "common/clock.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/server.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/link/tick.hpp"
#include "editor_link/scan/diff.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scan/snapshot.hpp"
#include "editor_link/scan/sweep.hpp"
#include "editor_link/scene/actors.hpp"
#include "editor_link/scene/editor_access.hpp"
#include "editor_link/scene/kinds.hpp"
#include "editor_link/scene/scene_state.hpp"
#include "headless/editor.hpp"
#include "headless/heap.hpp"
#include "headless/synthetic_level.hpp"

using namespace corvane_editor;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t ACTORS = 100000;

// Blender's end of the link as far as the editor can tell: it takes everything, and says what it
// is given to say (`input`), as fast as the editor reads.
struct SinkSocket : Socket {
  std::size_t bytes = 0;
  std::string input;
  std::size_t input_at = 0;
  void set_nonblocking() override {}
  bool set_nodelay() override { return true; }
  IoResult send(const char*, std::size_t len) override {
    bytes += len;
    return {IoStatus::ok, len, {}};
  }
  IoResult recv(char* buf, std::size_t len) override {
    if (input_at == input.size()) return {IoStatus::would_block, 0, {}};
    const std::size_t n = std::min(len, input.size() - input_at);
    std::memcpy(buf, input.data() + input_at, n);
    input_at += n;
    return {IoStatus::ok, n, {}};
  }
  IoResult peek() override { return {IoStatus::would_block, 0, {}}; }
  void close() override {}
};

int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// The resident size and its peak ("VmRSS", "VmHWM") in bytes; 0 where /proc cannot tell.
double proc_status_bytes(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  double kb = 0;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') kb = std::atof(line + n + 1);
  std::fclose(f);
  return kb * 1024;
}

// Starts the peak resident size afresh from the current one (Linux: "5" to clear_refs).
void reset_peak_rss() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// Page faults this thread took without reading from disk: each is a fresh page of memory
// touched, and costs this virtual machine far more than writing the page.
double minor_faults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return static_cast<double>(u.ru_minflt);
}

// Seconds of CPU this thread spent in the kernel (here: mostly those page faults).
double sys_now() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return static_cast<double>(u.ru_stime.tv_sec) + static_cast<double>(u.ru_stime.tv_usec) * 1e-6;
}

// Seconds of CPU this thread used: on a shared machine the wall clock also counts the time other
// processes had the core.
double cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Linked {
  std::size_t actors;
  unreal::Editor ed;
  unreal::World* world = nullptr;
  SinkSocket* sink = nullptr;
  double build_s = 0;
  // The first snapshot finds fresh memory and an empty kind cache, as at Blender's first
  // connection; the second one is a resync, which lets the first one's records go.
  struct Taken {
    double wall_s = 0, cpu_s = 0, sys_s = 0, faults = 0, peak_mb = 0, bytes = 0, slices = 0, worst_slice_s = 0;
  } first, snapshot;
  double bytes_per_known = 0;

  fs::path tmp = fs::temp_directory_path() / ("corvane_bench_scan_" + std::to_string(::getpid()));

  // `snapshots`: take the first snapshot and a resync at once (and measure `known`); without, the
  // level is linked and left for the caller's frames.
  explicit Linked(std::size_t n, bool snapshots = true) : actors(n) {
    fs::create_directories(tmp);
    ed.platform.env["LOCALAPPDATA"] = tmp.string();
    ed.project.dir = tmp / "Proj";
    reload_generated();

    unreal::SyntheticLevel plan;
    plan.actors = n;
    double t0 = corvane::clock::now();
    world = &unreal::open_synthetic_level(ed, plan);
    build_s = corvane::clock::now() - t0;

    start(free_port());
    auto s = std::make_unique<SinkSocket>();
    sink = s.get();
    state().conn = std::make_shared<Conn>(std::move(s), PeerAddr{"127.0.0.1", 1});
    state().client_ver = VERSION;
    if (!snapshots) return;

    first = take_snapshot();
    snapshot = take_snapshot();
    // The heap that the records of `known` hold, apart from everything else a snapshot leaves.
    state().known.clear();
    const std::size_t before = unreal::heap_in_use();
    take_snapshot();
    bytes_per_known = static_cast<double>(unreal::heap_in_use() - before) / static_cast<double>(state().known.size());
  }
  // One snapshot sent in full; `peak_mb` is how far the resident size rose above where it was.
  // Pages of program and library code read for the first time (a few MB of the crypto library
  // the asset records use) are not counted: the editor has them in memory long before.
  Taken take_snapshot() {
    Taken t;
    state().conn->flush();
    const double rss_before = proc_status_bytes("VmRSS"), file_before = proc_status_bytes("RssFile");
    reset_peak_rss();
    const double w0 = corvane::clock::now(), c0 = cpu_now(), f0 = minor_faults(), k0 = sys_now();
    // Slice after slice, as the frame step goes on with it, each timed on its own.
    for (bool first_slice = true; first_slice || state().snapshot; first_slice = false) {
      const double s0 = corvane::clock::now();
      if (first_slice)
        _snapshot();
      else
        _snapshot_step();
      t.worst_slice_s = std::max(t.worst_slice_s, corvane::clock::now() - s0);
      ++t.slices;
    }
    t.cpu_s = cpu_now() - c0;
    t.sys_s = sys_now() - k0;
    t.faults = minor_faults() - f0;
    t.wall_s = corvane::clock::now() - w0;
    const std::size_t sent = sink->bytes;
    state().conn->flush();
    t.bytes = static_cast<double>(sink->bytes - sent);
    t.peak_mb = (proc_status_bytes("VmHWM") - rss_before - (proc_status_bytes("RssFile") - file_before)) / 1e6;
    return t;
  }
  ~Linked() {
    stop(true);
    std::error_code ec;
    fs::remove_all(tmp, ec);
  }
};

Linked& linked() {
  static Linked l(ACTORS);
  return l;
}

// One whole pass of the sweep as the frame step runs it: slices until every actor was visited,
// then the end of pass (listing the level again, in slices of its own) until the next pass starts.
struct Pass {
  double cpu_s = 0, end_cpu_s = 0, worst_slice_s = 0, worst_end_slice_s = 0, slices = 0, end_slices = 0;
};
Pass full_pass() {
  S& s = state();
  Pass p;
  s.scan_i = 0;
  auto slice = [&](double& total, double& count) {
    s.scan_quota = static_cast<double>(s.scan_ids.size());
    const double c0 = cpu_now();
    _scan_step(0.0);
    const double dt = cpu_now() - c0;
    total += dt;
    p.worst_slice_s = std::max(p.worst_slice_s, dt);
    ++count;
  };
  while (s.scan_i < s.scan_ids.size()) slice(p.cpu_s, p.slices);
  const double visits_worst = p.worst_slice_s;
  p.worst_slice_s = 0;
  s.list_t = 0;
  do slice(p.end_cpu_s, p.end_slices);
  while (s.pass_end);
  p.worst_end_slice_s = p.worst_slice_s;
  p.worst_slice_s = std::max(p.worst_slice_s, visits_worst);
  p.cpu_s += p.end_cpu_s;
  return p;
}

// Runs measure() in a child process and hands back the row it wrote, or an empty row when the child
// failed: a size measured in a process of its own meets fresh memory, as at Blender's first
// connection, whatever the sizes before it left behind.
template <class Row, class F>
Row in_child(F measure) {
  Row row{};
  int fds[2];
  if (::pipe(fds) != 0) return row;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    row = measure();
    const bool ok = ::write(fds[1], &row, sizeof row) == static_cast<ssize_t>(sizeof row);
    ::_exit(ok ? 0 : 1);
  }
  ::close(fds[1]);
  if (pid > 0 && ::read(fds[0], &row, sizeof row) != static_cast<ssize_t>(sizeof row)) row = {};
  ::close(fds[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return row;
}

// The snapshot and the sweep at three level sizes; the growth is printed at the end.
struct SizeRow {
  double actors, first_cpu_s, first_rise, resync_cpu_s, bytes, pass_cpu_s, worst_slice_ms, worst_end_slice_ms;
};
std::vector<SizeRow>& size_rows() {
  static std::vector<SizeRow> rows;
  return rows;
}

SizeRow measure_size(std::size_t n) {
  return in_child<SizeRow>([n] {
    Linked l(n);
    const auto resync = l.take_snapshot();
    full_pass();  // the first pass after a snapshot finds every kind cached and every record warm
    const Pass p = full_pass();
    return SizeRow{static_cast<double>(n), l.first.cpu_s, l.first.peak_mb * 1e6, resync.cpu_s, l.first.bytes,
                   p.cpu_s, p.worst_slice_s * 1e3, p.worst_end_slice_s * 1e3};
  });
}

void BM_Sizes(benchmark::State& st) {
  SizeRow row{};
  for (auto _ : st) row = measure_size(static_cast<std::size_t>(st.range(0)));
  if (row.actors == 0) {
    st.SkipWithError("the measuring process failed");
    return;
  }
  st.counters["first_cpu_s"] = row.first_cpu_s;
  st.counters["first_rise_over_message"] = row.first_rise / row.bytes;
  st.counters["resync_cpu_s"] = row.resync_cpu_s;
  st.counters["message_mb"] = row.bytes / 1e6;
  st.counters["pass_cpu_s"] = row.pass_cpu_s;
  st.counters["worst_slice_ms"] = row.worst_slice_ms;
  st.counters["worst_end_slice_ms"] = row.worst_end_slice_ms;
  size_rows().push_back(row);
}

// First, while this process holds no freed memory that the measuring children would find.
BENCHMARK(BM_Sizes)->Arg(50000)->Arg(100000)->Arg(200000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The snapshots a linked Blender has been sent so far (one log line each).
std::size_t snapshots_sent(const unreal::Editor& ed) {
  std::size_t n = 0;
  for (const auto& line : ed.output_log.lines()) n += line.text.rfind("[Tremsel] snapshot: ", 0) == 0;
  return n;
}

// Frames run back to back through the frame step, as Blender's messages arrive, until one more
// snapshot has been sent: the total and the longest frame, in wall and in CPU time.
struct Frames {
  double wall_s = 0, cpu_s = 0, worst_wall_s = 0, worst_cpu_s = 0, frames = 0;
};
Frames frames_until_snapshot(const unreal::Editor& ed) {
  Frames f;
  const std::size_t before = snapshots_sent(ed);
  const double w0 = corvane::clock::now(), c0 = cpu_now();
  while (snapshots_sent(ed) == before && f.frames < 1e7) {
    const double fw = corvane::clock::now(), fc = cpu_now();
    _step(1.0 / 60);
    f.worst_wall_s = std::max(f.worst_wall_s, corvane::clock::now() - fw);
    f.worst_cpu_s = std::max(f.worst_cpu_s, cpu_now() - fc);
    ++f.frames;
  }
  f.wall_s = corvane::clock::now() - w0;
  f.cpu_s = cpu_now() - c0;
  return f;
}

// A million actors, in a process of its own: Blender says hello, later asks for a resync.
struct MillionRow {
  Frames hello, resync;
  double bytes = 0, rise = 0;
};
MillionRow measure_million() {
  return in_child<MillionRow>([] {
    MillionRow row{};
    Linked l(1000000, false);
    l.sink->input = "{\"t\":\"hello\",\"version\":16}\n";
    const double rss_before = proc_status_bytes("VmRSS");
    reset_peak_rss();
    row.hello = frames_until_snapshot(l.ed);
    row.bytes = static_cast<double>(l.sink->bytes);
    row.rise = proc_status_bytes("VmHWM") - rss_before;
    l.sink->input += "{\"t\":\"resync\"}\n";
    row.resync = frames_until_snapshot(l.ed);
    return row;
  });
}

// One run of frames until a snapshot went out, under counters named `<what>_...`.
void put_frames(benchmark::State& st, const std::string& what, const Frames& f) {
  st.counters[what + "_s"] = f.wall_s;
  st.counters[what + "_cpu_s"] = f.cpu_s;
  st.counters[what + "_frames"] = f.frames;
  // The host runs about 60 frames a second, the snapshot one slice a frame: the time Blender waits.
  st.counters[what + "_at_60fps_s"] = std::max(f.frames / 60, f.wall_s);
  st.counters[what + "_worst_frame_ms"] = f.worst_wall_s * 1e3;
  st.counters[what + "_worst_frame_cpu_ms"] = f.worst_cpu_s * 1e3;
}

void BM_MillionActors(benchmark::State& st) {
  MillionRow row{};
  for (auto _ : st) row = measure_million();
  if (row.bytes == 0) {
    st.SkipWithError("the measuring process failed");
    return;
  }
  put_frames(st, "hello", row.hello);
  put_frames(st, "resync", row.resync);
  st.counters["message_mb"] = row.bytes / 1e6;
  st.counters["rise_over_message"] = row.rise / row.bytes;
}
BENCHMARK(BM_MillionActors)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BuildAndSnapshot(benchmark::State& st) {
  Linked& l = linked();
  for (auto _ : st) benchmark::DoNotOptimize(l.world);
  st.counters["build_s"] = l.build_s;
  st.counters["first_cpu_s"] = l.first.cpu_s;
  st.counters["first_sys_s"] = l.first.sys_s;
  st.counters["first_faults"] = l.first.faults;
  st.counters["first_peak_mb"] = l.first.peak_mb;
  st.counters["first_slices"] = l.first.slices;
  st.counters["first_worst_slice_ms"] = l.first.worst_slice_s * 1e3;
  st.counters["snapshot_s"] = l.snapshot.wall_s;
  st.counters["snapshot_cpu_s"] = l.snapshot.cpu_s;
  st.counters["snapshot_sys_s"] = l.snapshot.sys_s;
  st.counters["snapshot_faults"] = l.snapshot.faults;
  st.counters["snapshot_peak_mb"] = l.snapshot.peak_mb;
  st.counters["snapshot_bytes"] = l.snapshot.bytes;
  st.counters["known"] = static_cast<double>(state().known.size());
  st.counters["bytes_per_known"] = l.bytes_per_known;
}
BENCHMARK(BM_BuildAndSnapshot)->Iterations(1)->Unit(benchmark::kMillisecond);

// Resyncs one after another: on a shared machine the fastest of them is the steadiest figure.
void BM_Resync(benchmark::State& st) {
  Linked& l = linked();
  double least = 1e9, total = 0, faults = 0, worst_slice = 0;
  for (auto _ : st) {
    const auto t = l.take_snapshot();
    least = std::min(least, t.cpu_s);
    total += t.cpu_s;
    faults += t.faults;
    worst_slice = std::max(worst_slice, t.worst_slice_s);
  }
  const auto n = static_cast<double>(st.iterations());
  st.counters["least_cpu_s"] = least;
  st.counters["worst_slice_ms"] = worst_slice * 1e3;
  st.counters["mean_cpu_s"] = total / n;
  st.counters["faults"] = faults / n;
}
BENCHMARK(BM_Resync)->Iterations(5)->Unit(benchmark::kMillisecond);

// A frame in which nothing is due: no message, no sweep quota, empty selection.
void BM_IdleStep(benchmark::State& st) {
  Linked& l = linked();
  S& s = state();
  s.scan_i = 0;
  for (auto _ : st) {
    s.scan_quota = 0;
    _step(0.0);
  }
  benchmark::DoNotOptimize(l.sink->bytes);
}
BENCHMARK(BM_IdleStep)->Unit(benchmark::kMicrosecond);

// A frame at 60 frames per second: the sweep's share of a 100-second pass (about 17 actors).
void BM_StepAt60fps(benchmark::State& st) {
  linked();
  S& s = state();
  for (auto _ : st) {
    if (s.scan_i + 100 >= s.scan_ids.size()) s.scan_i = 0;
    _step(1.0 / 60);
  }
}
BENCHMARK(BM_StepAt60fps)->Unit(benchmark::kMicrosecond);

// One sweep slice with a whole pass of quota: it stops at the time budget.
void BM_SweepSlice(benchmark::State& st) {
  linked();
  S& s = state();
  double worst = 0, worst_cpu = 0, visited = 0, over = 0;
  for (auto _ : st) {
    if (s.scan_i + 20000 >= s.scan_ids.size()) s.scan_i = 0;
    s.scan_quota = static_cast<double>(s.scan_ids.size());
    const std::size_t i0 = s.scan_i;
    const double t0 = corvane::clock::now(), c0 = cpu_now();
    _scan_step(0.0);
    worst = std::max(worst, corvane::clock::now() - t0);
    const double cpu = cpu_now() - c0;
    worst_cpu = std::max(worst_cpu, cpu);
    if (cpu > SCAN_BUDGET + 0.001) ++over;  // a millisecond is far more than one actor
    visited += static_cast<double>(s.scan_i - i0);
  }
  st.counters["actors_per_slice"] = visited / static_cast<double>(st.iterations());
  st.counters["worst_wall_ms"] = worst * 1e3;
  st.counters["worst_cpu_ms"] = worst_cpu * 1e3;
  st.counters["over_budget_calls"] = over;
}
BENCHMARK(BM_SweepSlice)->Unit(benchmark::kMillisecond);

// A whole pass, slice after slice, then the end of pass that lists the level again; an actor
// changed before the pass must have been reported by its end.
void BM_FullPass(benchmark::State& st) {
  Linked& l = linked();
  double end_s = 0, slices = 0, end_slices = 0, worst = 0;
  bool found = true;
  for (auto _ : st) {
    st.PauseTiming();
    auto a = l.world->get_actors()[ACTORS / 2];
    a->set_actor_label(a->get_actor_label() + "+");
    state().conn->flush();
    const std::size_t sent_before = l.sink->bytes;
    st.ResumeTiming();
    const Pass p = full_pass();
    end_s += p.end_cpu_s;
    slices += p.slices;
    end_slices += p.end_slices;
    worst = std::max(worst, p.worst_slice_s);
    st.PauseTiming();
    state().conn->flush();
    found = found && l.sink->bytes > sent_before;
    st.ResumeTiming();
  }
  const auto n = static_cast<double>(st.iterations());
  st.counters["end_of_pass_cpu_ms"] = end_s * 1e3 / n;
  st.counters["slices"] = slices / n;
  st.counters["end_of_pass_slices"] = end_slices / n;
  st.counters["worst_slice_cpu_ms"] = worst * 1e3;
  st.counters["change_found"] = found ? 1 : 0;
}
BENCHMARK(BM_FullPass)->Iterations(3)->Unit(benchmark::kMillisecond);

// Every known actor diffed once, each timed on its own: the typical and the slowest diff, and the
// kind of the slowest.
void BM_DiffEachActor(benchmark::State& st) {
  linked();
  S& s = state();
  std::vector<std::pair<std::string, ActorRef>> all;
  for (const auto& [aid, k] : s.known) all.emplace_back(aid, k.actor);
  double worst = 0, total = 0, over_1ms = 0;
  std::string worst_kind;
  for (auto _ : st) {
    for (const auto& [aid, a] : all) {
      const double c0 = cpu_now();
      _diff_actor(aid, a, true);
      const double dt = cpu_now() - c0;
      total += dt;
      if (dt > 0.001) ++over_1ms;
      if (dt > worst) {
        worst = dt;
        worst_kind = _kind(aid, a).value_or("?");
      }
    }
  }
  st.counters["mean_us"] = total * 1e6 / static_cast<double>(all.size() * st.iterations());
  st.counters["worst_ms"] = worst * 1e3;
  st.counters["over_1ms"] = over_1ms;
  st.SetLabel("slowest: " + worst_kind);
}
BENCHMARK(BM_DiffEachActor)->Iterations(2)->Unit(benchmark::kMillisecond);

// The listing the end of a pass starts from: every linked actor in scope, by link id.
void BM_ListActors(benchmark::State& st) {
  linked();
  for (auto _ : st) benchmark::DoNotOptimize(_list_actors());
}
BENCHMARK(BM_ListActors)->Unit(benchmark::kMillisecond);

// The editor's own list of the level's actors: the one call the end of a pass cannot split.
void BM_LevelActors(benchmark::State& st) {
  linked();
  for (auto _ : st) benchmark::DoNotOptimize(_eas().get_all_level_actors());
}
BENCHMARK(BM_LevelActors)->Unit(benchmark::kMillisecond);

// Blender says hello with a million ids of this level that no actor holds (53 MB): read and decoded
// over frames, then matched and written into the snapshot's gone list over frames.
void BM_HelloMillionHave(benchmark::State& st) {
  Linked& l = linked();
  std::string line = "{\"t\":\"hello\",\"version\":16,\"have\":[";
  for (int i = 0; i < 1000000; ++i)
    line.append(i ? ",\"" : "\"").append("/Game/Maps/Synthetic.Synthetic:PersistentLevel.Gone_").append(std::to_string(i)).append("\"");
  line += "]}\n";
  Frames f;
  for (auto _ : st) {
    l.sink->input = line;
    l.sink->input_at = 0;
    f = frames_until_snapshot(l.ed);
  }
  st.counters["s"] = f.wall_s;
  st.counters["cpu_s"] = f.cpu_s;
  st.counters["frames"] = f.frames;
  st.counters["worst_frame_ms"] = f.worst_wall_s * 1e3;
  st.counters["worst_frame_cpu_ms"] = f.worst_cpu_s * 1e3;
}
BENCHMARK(BM_HelloMillionHave)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& rows = size_rows();
  if (rows.size() < 2) return 0;
  auto growth = [&](double SizeRow::*cost) {
    std::vector<std::pair<double, double>> points;
    for (const auto& r : rows) points.emplace_back(r.actors, r.*cost);
    return growth_exponent(points);
  };
  std::printf("growth over %zu sizes (1 is linear): first snapshot %.2f, resync %.2f, message %.2f, "
              "resident rise %.2f, whole pass %.2f, worst slice %.2f\n",
              rows.size(), growth(&SizeRow::first_cpu_s), growth(&SizeRow::resync_cpu_s), growth(&SizeRow::bytes),
              growth(&SizeRow::first_rise), growth(&SizeRow::pass_cpu_s), growth(&SizeRow::worst_slice_ms));
  return 0;
}
