// The "mesh" road end to end, as an artist waits for it: from a "mesh" message sent by a Blender
// over the loopback link to its "mesh_done" answer (the link's own reading and dispatch, the
// exchange-file checks, the import copy, the reader, the import task, collision, the save), an FBX
// beside the GLB of the same mesh. Both are laid out as Blender 4.5's exporters write them with
// their default options (bench/blender45_grid.hpp, checked against Blender 4.5.4's own files by
// bench/blender45_grid_check.py): a triangulated grid with one UV map and one material at
// 500,000, 2,004,002 and 2,899,232 triangles, flat- and smooth-shaded. The files are written at the
// start of each case into the exchange folder of a temporary project and removed with it.
//
// Runs are paired, FBX and GLB taking turns at going first. Each run takes place in a process of
// its own forked from the linked editor (the same state every time; the other road's freed memory
// never warms it) and sends the same "mesh" twice: a first import, into memory fresh to the process
// as after the editor starts (`first_ms`; `peak`, what the import adds to the process at its
// highest), then, what it made deleted, a repeat into the memory the allocator kept, as in an
// editor that has been at work (`ms`: the time a user waits most often; `cpu_ms` its CPU time,
// which moves less than the wall time when other work shares the machine). The counters: each
// road's median, the ratios FBX / GLB pair by pair (repeat: lowest, median, highest; first and CPU:
// median), the file sizes, the GLB's vertices and those of the mesh each road made (which must
// hold every triangle of the grid, or the case fails).
//
// OneNgon times the FBX road of n-gons as Blender writes them: one of 100,000 corners (a gear, a
// circle), and thousands of combs in one object.
//
// CORVANE_MESH_ROAD_RUNS=N sets the pairs (default 5); CORVANE_MESH_ROAD=fbx or =glb runs one road
// only (for a profiler). `bench_mesh_road --write-grid N DIR` writes the four files of an N x N grid
// into DIR and stops (what the check script compares with Blender's); `bench_mesh_road --file PATH
// TRIANGLES` times the road of one file of its own (a Blender export) the same way and stops.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/blender45_grid.hpp"
#include "bench/link_host.hpp"
#include "editor_link/link/cache.hpp"
#include "editor_link/link/state.hpp"
#include "headless/asset_query.hpp"
#include "headless/assets.hpp"
#include "headless/heap.hpp"
#include "headless/mesh_read.hpp"
#include "headless/packages.hpp"
#include "tests/fbx_scenes.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int GRIDS[] = {500, 1001, 1204};  // quads per side: 2 n^2 triangles

int pairs() {
  const char* v = std::getenv("CORVANE_MESH_ROAD_RUNS");
  return v && std::atoi(v) > 0 ? std::atoi(v) : 5;
}
std::string only_road() {
  const char* v = std::getenv("CORVANE_MESH_ROAD");
  return v ? v : "";
}

// A value of /proc/self/status in MiB ("VmRSS:", "VmHWM:").
double status_mib(const char* key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::string_view(key).size())) / 1024.0;
  return 0;
}

// The CPU time of this process so far, user and kernel, in milliseconds.
double cpu_ms() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The editor with the link started, and a Blender connected to it that has said hello.
struct Link : corvane_bench::Host {
  int fd = -1;
  Link() {
    fd = corvane_bench::connect_to(port);
    corvane_bench::send_all(fd, "{\"t\":\"hello\",\"client\":\"bench\",\"version\":16}\n");
    std::string got;
    for (int i = 0; i < 2000 && !corvane_bench::arrived(fd, got, "\"snapshot\""); ++i) frame();
    if (got.find("\"snapshot\"") == std::string::npos) std::abort();
  }
  ~Link() { ::close(fd); }
  fs::path blender_dir() const { return fs::path(corvane_editor::cache_dir()) / "blender"; }
};

Link& link() {
  static Link l;
  return l;
}

// Runs `work` in a child process and waits for it; false when it failed.
template <class F>
bool in_child(F work) {
  std::fflush(nullptr);  // what this process has buffered is written once, not again by the child
  const pid_t pid = ::fork();
  if (pid == 0) {
    const bool ok = work();
    std::fflush(nullptr);
    ::_exit(ok ? 0 : 1);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

struct Case {
  fs::path fbx, glb;
  bench_blender45::GlbCounts glb_counts;
};

// Writes the FBX and the GLB of one grid. In a child process: the generator's memory never
// becomes this process's (whose freed memory the imports would otherwise reuse).
bool write_case(const fs::path& dir, int n, bool smooth, Case& c) {
  const std::string stem = "grid" + std::to_string(n) + (smooth ? "_smooth" : "_flat");
  c.fbx = dir / (stem + ".fbx");
  c.glb = dir / (stem + ".glb");
  int fds[2];
  if (::pipe(fds) != 0) return false;
  const bool ok = in_child([&] {
    const bench_blender45::Grid g = bench_blender45::make_grid(n);
    std::ofstream(c.fbx, std::ios::binary) << bench_blender45::fbx(g, smooth);
    bench_blender45::GlbCounts counts;
    std::ofstream(c.glb, std::ios::binary) << bench_blender45::glb(g, smooth, &counts);
    return ::write(fds[1], &counts, sizeof counts) == sizeof counts;
  });
  ::close(fds[1]);
  const bool got = ::read(fds[0], &c.glb_counts, sizeof c.glb_counts) == sizeof c.glb_counts;
  ::close(fds[0]);
  return ok && got;
}

struct Run {
  double first_ms = 0, ms = 0, cpu_ms = 0, peak_mib = 0, vertices = 0;
  char error[200] = {};
};

// Sends "mesh" for `file` and frames the editor until its "mesh_done" arrives: the wall time from
// the send to the answer; `error` gets what went wrong, `asset` the mesh it names.
double mesh_to_done(Link& l, const fs::path& file, int req, std::string& error, std::string& asset) {
  const nlohmann::json m{{"t", "mesh"}, {"file", file.string()}, {"name", "Grid"}, {"ids", nlohmann::json::array()}, {"req", req}};
  std::string got;
  const auto t0 = std::chrono::steady_clock::now();
  corvane_bench::send_all(l.fd, m.dump() + "\n");
  const auto limit = t0 + std::chrono::minutes(5);
  while (!corvane_bench::arrived(l.fd, got, "\"mesh_done\"") && std::chrono::steady_clock::now() < limit) l.frame();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::string answer;
  for (std::size_t at = 0, nl; (nl = got.find('\n', at)) != std::string::npos; at = nl + 1)
    if (got.compare(at, 16, "{\"t\":\"mesh_done\"") == 0) answer = got.substr(at, nl - at);
  if (answer.empty()) {
    error = "no answer";
  } else {
    const auto done = nlohmann::json::parse(answer);
    if (done.contains("error")) error = done["error"].dump();
    if (done.contains("asset") && done["asset"].is_string()) asset = done["asset"].get<std::string>();
  }
  return ms;
}

// Every path below `root` now.
std::set<fs::path> paths_below(const fs::path& root) {
  std::set<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) out.insert(e.path());
  return out;
}

// Removes what a run left on disk (its package files, the import copy).
void remove_new(const fs::path& root, const std::set<fs::path>& before) {
  for (const fs::path& p : paths_below(root))
    if (!before.count(p) && fs::exists(fs::symlink_status(p))) fs::remove_all(p);
}

// One road's run, in a child process of the linked editor: a first import (memory fresh to the
// process, as after the editor starts; its peak is what the import adds to the process at its
// highest), then what it made deleted and the same "mesh" again (memory the allocator kept, as
// in an editor that has been at work: the time a user waits most often).
Run run_road(Link& l, const fs::path& file, int req, long long triangles) {
  Run r;
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  in_child([&] {
    const std::set<fs::path> before = paths_below(l.tmp);
    std::ofstream("/proc/self/clear_refs") << "5";  // the high-water mark starts at the resident size
    const double rss = status_mib("VmRSS:");
    std::string err, asset;
    r.first_ms = mesh_to_done(l, file, req, err, asset);
    r.peak_mib = status_mib("VmHWM:") - rss;
    // The mesh must be the whole grid, or the time is not the time of this mesh.
    if (auto sm = unreal::load_asset(asset).cast<unreal::StaticMesh>(); err.empty() && !sm.expired()) {
      r.vertices = static_cast<double>(sm->get_num_vertices(0));
      if (sm->get_num_triangles(0) != triangles)
        err = "imported " + std::to_string(sm->get_num_triangles(0)) + " triangles of " + std::to_string(triangles);
    } else if (err.empty()) {
      err = "no mesh at " + asset;
    }
    for (const auto& a : unreal::EditorAssetLibrary::list_assets(corvane_editor::LINK_ROOT, true, false)) l.ed.delete_asset(a);
    remove_new(l.tmp, before);
    const double cpu0 = cpu_ms();
    if (err.empty()) r.ms = mesh_to_done(l, file, req + 1, err, asset);
    r.cpu_ms = cpu_ms() - cpu0;
    std::snprintf(r.error, sizeof r.error, "%s", err.c_str());
    return ::write(fds[1], &r, sizeof r) == sizeof r;
  });
  ::close(fds[1]);
  if (::read(fds[0], &r, sizeof r) != sizeof r) std::snprintf(r.error, sizeof r.error, "the run died");
  ::close(fds[0]);
  return r;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// MeshRoad/<grid>/<smooth>: the pairs of one mesh.
void MeshRoad(benchmark::State& state) {
  Link& l = link();
  const int n = GRIDS[state.range(0)];
  const bool smooth = state.range(1) != 0;
  const fs::path dir = l.blender_dir();
  fs::create_directories(dir);
  Case c;
  if (!write_case(dir, n, smooth, c)) {
    state.SkipWithError("could not write the files");
    return;
  }
  const std::string only = only_road();
  const std::set<fs::path> before = paths_below(l.tmp);
  // Per road: repeat and first times, peaks; per pair: the ratios.
  std::vector<double> ms[2], first_ms[2], cpu[2], peak[2], vertices[2], ratio, first_ratio, cpu_ratio;
  int req = 0;
  for (auto _ : state) {
    for (int p = 0; p < pairs(); ++p) {
      Run run[2];  // FBX, GLB
      for (int k = 0; k < 2; ++k) {
        const int road = (k + p) % 2;  // FBX first in even pairs, GLB first in odd ones
        if (!only.empty() && only != (road == 0 ? "fbx" : "glb")) continue;
        run[road] = run_road(l, road == 0 ? c.fbx : c.glb, req += 2, 2ll * n * n);
        remove_new(l.tmp, before);
        if (run[road].error[0]) state.SkipWithError(run[road].error);
        ms[road].push_back(run[road].ms);
        first_ms[road].push_back(run[road].first_ms);
        cpu[road].push_back(run[road].cpu_ms);
        vertices[road].push_back(run[road].vertices);
        peak[road].push_back(run[road].peak_mib);
      }
      if (only.empty()) {
        ratio.push_back(run[0].ms / run[1].ms);
        first_ratio.push_back(run[0].first_ms / run[1].first_ms);
        cpu_ratio.push_back(run[0].cpu_ms / run[1].cpu_ms);
      }
      std::printf("  pair %d:", p + 1);
      for (int road = 0; road < 2; ++road)
        if (only.empty() || only == (road == 0 ? "fbx" : "glb"))
          std::printf(" %s %7.1f ms (CPU %7.1f, first %7.1f, peak %6.1f MiB)", road == 0 ? "FBX" : "GLB", run[road].ms,
                      run[road].cpu_ms, run[road].first_ms, run[road].peak_mib);
      std::printf("\n");
    }
  }
  state.counters["triangles"] = 2.0 * n * n;
  state.counters["fbx_ms"] = median(ms[0]);
  state.counters["glb_ms"] = median(ms[1]);
  state.counters["fbx_cpu_ms"] = median(cpu[0]);
  state.counters["glb_cpu_ms"] = median(cpu[1]);
  state.counters["fbx_first_ms"] = median(first_ms[0]);
  state.counters["glb_first_ms"] = median(first_ms[1]);
  if (!ratio.empty()) {
    state.counters["ratio_min"] = *std::min_element(ratio.begin(), ratio.end());
    state.counters["ratio"] = median(ratio);
    state.counters["ratio_max"] = *std::max_element(ratio.begin(), ratio.end());
    state.counters["first_ratio"] = median(first_ratio);
    state.counters["cpu_ratio"] = median(cpu_ratio);
  }
  state.counters["fbx_peak_MiB"] = median(peak[0]);
  state.counters["glb_peak_MiB"] = median(peak[1]);
  if (!peak[0].empty() && !peak[1].empty()) state.counters["peak_ratio"] = median(peak[0]) / median(peak[1]);
  state.counters["fbx_MB"] = static_cast<double>(fs::file_size(c.fbx)) / 1e6;
  state.counters["glb_MB"] = static_cast<double>(fs::file_size(c.glb)) / 1e6;
  state.counters["glb_vertices"] = static_cast<double>(c.glb_counts.vertices);
  // The vertices of the mesh each road made in the editor.
  if (!vertices[0].empty()) state.counters["fbx_mesh_vertices"] = vertices[0].front();
  if (!vertices[1].empty()) state.counters["glb_mesh_vertices"] = vertices[1].front();
  fs::remove(c.fbx);
  fs::remove(c.glb);
}
BENCHMARK(MeshRoad)->ArgsProduct({{0, 1, 2}, {0, 1}})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ManySmallObjects/<smooth>: the FBX road alone for a scene of SMALL_OBJECTS objects, each a grid
// of SMALL_GRID x SMALL_GRID quads (128 triangles, 384 corners) with a geometry of its own, as
// Blender 4.5 writes such a scene: many geometries too small for any array to inflate on a thread
// of its own, where what every geometry costs before its arrays counts. `ms` and `first_ms` as for
// MeshRoad (the "mesh" road, its repeat and its first import); `read_ms` the reader alone
// (read_mesh_file of the same file, in this process, the median of as many reads).
constexpr int SMALL_OBJECTS = 2000, SMALL_GRID = 8;

void ManySmallObjects(benchmark::State& state) {
  Link& l = link();
  const bool smooth = state.range(0) != 0;
  const fs::path dir = l.blender_dir();
  fs::create_directories(dir);
  const fs::path file = dir / (std::string("objects") + (smooth ? "_smooth" : "_flat") + ".fbx");
  if (!in_child([&] {
        std::ofstream(file, std::ios::binary) << bench_blender45::fbx(bench_blender45::make_grid(SMALL_GRID), smooth, SMALL_OBJECTS);
        return true;
      })) {
    state.SkipWithError("could not write the file");
    return;
  }
  const long long triangles = 2ll * SMALL_GRID * SMALL_GRID * SMALL_OBJECTS;
  const std::set<fs::path> before = paths_below(l.tmp);
  std::vector<double> ms, first_ms, cpu, read_ms;
  int req = 0;
  for (auto _ : state) {
    for (int p = 0; p < pairs(); ++p) {
      const Run r = run_road(l, file, req += 2, triangles);
      remove_new(l.tmp, before);
      if (r.error[0]) state.SkipWithError(r.error);
      ms.push_back(r.ms), first_ms.push_back(r.first_ms), cpu.push_back(r.cpu_ms);
      const auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(unreal::read_mesh_file(file.string()));
      read_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      std::printf("  run %d: FBX %7.1f ms (CPU %7.1f, first %7.1f), reader alone %6.1f ms\n", p + 1, r.ms, r.cpu_ms, r.first_ms,
                  read_ms.back());
    }
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["fbx_ms"] = median(ms);
  state.counters["fbx_cpu_ms"] = median(cpu);
  state.counters["fbx_first_ms"] = median(first_ms);
  state.counters["read_ms"] = median(read_ms);
  state.counters["fbx_MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
  fs::remove(file);
}
BENCHMARK(ManySmallObjects)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// OneNgon/<shape>: the FBX road alone for n-gons as Blender writes them (tests/fbx_scenes.hpp): /0
// one gear of NGON_CORNERS corners, alternately 10 m and 9.5 m from the centre (half of them
// reflex), /1 one circle of as many whose float positions make a third of its corners reflex by a
// rounding, started where its fan leaves it; /2 one object of 12,000 combs of 25 teeth (102
// corners each), /3 of 6,000 combs of 50 teeth (202 corners); and warped, cut as Blender cuts them:
// /4 the circle bent 30 degrees about X (as Simple Deform's Bend), /5 the 12,000 combs each bowed
// 10 cm up along its length. `ms`, `first_ms` and the peak as for MeshRoad.
constexpr int NGON_CORNERS = 100000;

// The unit circle bent 30 degrees about X: y along an arc, its ends lifted.
std::array<double, 3> bent_about_x(double x, double y) {
  const double k = 3.14159265358979323846 / 6 / 2;
  return {x, std::sin(k * y) / k, (1 - std::cos(k * y)) / k};
}
// Each comb of 2.5 m (25 teeth) bowed 10 cm up along its length.
std::array<double, 3> bowed_combs(double x, double y) { return {x, y, 0.05 * (1 - std::cos(2 * 3.14159265358979323846 * x / 2.5))}; }

void OneNgon(benchmark::State& state) {
  Link& l = link();
  const int shape = static_cast<int>(state.range(0));
  const fs::path dir = l.blender_dir();
  fs::create_directories(dir);
  const fs::path file = dir / ("ngons" + std::to_string(shape) + ".fbx");
  std::vector<std::vector<double>> polygons;
  if (shape < 2 || shape == 4) {
    polygons.push_back(shape == 0 ? corvane_test::gear_xy(NGON_CORNERS) : corvane_test::circle_xy(NGON_CORNERS));
  } else {
    const int combs = shape == 3 ? 6000 : 12000, teeth = shape == 3 ? 50 : 25;
    for (int c = 0; c < combs; ++c) polygons.push_back(corvane_test::comb_xy(teeth, 0.1 * teeth * (c % 100), 0.5 * (c / 100)));
  }
  long long triangles = 0;
  for (const auto& xy : polygons) triangles += static_cast<long long>(xy.size() / 2) - 2;
  std::ofstream(file, std::ios::binary) << corvane_test::ngons_fbx(polygons, shape == 4 ? bent_about_x : shape == 5 ? bowed_combs : nullptr);
  const std::set<fs::path> before = paths_below(l.tmp);
  std::vector<double> ms, first_ms, cpu, peak;
  int req = 0;
  for (auto _ : state) {
    for (int p = 0; p < pairs(); ++p) {
      const Run r = run_road(l, file, req += 2, triangles);
      remove_new(l.tmp, before);
      if (r.error[0]) state.SkipWithError(r.error);
      ms.push_back(r.ms), first_ms.push_back(r.first_ms), cpu.push_back(r.cpu_ms), peak.push_back(r.peak_mib);
      std::printf("  run %d: FBX %7.1f ms (CPU %7.1f, first %7.1f, peak %6.1f MiB)\n", p + 1, r.ms, r.cpu_ms, r.first_ms, r.peak_mib);
    }
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["fbx_ms"] = median(ms);
  state.counters["fbx_cpu_ms"] = median(cpu);
  state.counters["fbx_first_ms"] = median(first_ms);
  state.counters["fbx_peak_MiB"] = median(peak);
  fs::remove(file);
}
BENCHMARK(OneNgon)->DenseRange(0, 5)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// `bench_mesh_road --file PATH TRIANGLES`: the road of one file of its own (a Blender export, say),
// which must import as TRIANGLES triangles, run as the pairs run each road; prints each run.
int time_file(const fs::path& given, long long triangles) {
  Link& l = link();
  fs::create_directories(l.blender_dir());
  const fs::path file = l.blender_dir() / given.filename();
  fs::copy_file(given, file, fs::copy_options::overwrite_existing);
  const std::set<fs::path> before = paths_below(l.tmp);
  std::vector<double> ms, first_ms, cpu, peak;
  for (int p = 0, req = 0; p < pairs(); ++p) {
    const Run r = run_road(l, file, req += 2, triangles);
    remove_new(l.tmp, before);
    if (r.error[0]) {
      std::fprintf(stderr, "%s\n", r.error);
      return 1;
    }
    std::printf("  run %d: %7.1f ms (CPU %7.1f, first %7.1f, peak %6.1f MiB)\n", p + 1, r.ms, r.cpu_ms, r.first_ms, r.peak_mib);
    ms.push_back(r.ms), first_ms.push_back(r.first_ms), cpu.push_back(r.cpu_ms), peak.push_back(r.peak_mib);
  }
  std::printf("%s: median %.1f ms (CPU %.1f, first %.1f, peak %.1f MiB)\n", given.filename().c_str(), median(ms), median(cpu),
              median(first_ms), median(peak));
  fs::remove(file);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--file") {
    unreal::keep_freed_memory();
    return time_file(argv[2], std::atoll(argv[3]));
  }
  if (argc == 4 && std::string_view(argv[1]) == "--write-grid") {
    const int n = std::atoi(argv[2]);
    for (bool smooth : {false, true}) {
      const bench_blender45::Grid g = bench_blender45::make_grid(n);
      const std::string stem = (fs::path(argv[3]) / ("grid" + std::to_string(n) + (smooth ? "_smooth" : "_flat"))).string();
      std::ofstream(stem + ".fbx", std::ios::binary) << bench_blender45::fbx(g, smooth);
      std::ofstream(stem + ".glb", std::ios::binary) << bench_blender45::glb(g, smooth);
    }
    return 0;
  }
  // As the editor's process runs (corvane-host).
  unreal::keep_freed_memory();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
