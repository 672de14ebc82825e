// Landscape sync on square landscapes of 16, 32 and 64 components a side (1,009, 2,017 and 4,033
// vertices): the height export for Blender and a probe's height pass in one go (export at the probe
// level, digest, delete), each beside its yardstick, zlib's own compress2 of the same filtered scan
// lines at the same level (what any PNG writer of those bytes pays at least). The export is also
// run at every level from 1 to 6 on the largest landscape, with the file size, to choose the level
// of the files Blender reads. The change probe as the terrain tick runs it, spread over frames under
// its budget, is set beside the probe's height pass in one go: its total time, the frames it takes
// and its longest frame (in real and in CPU time). A full send of the landscape with two paint layers (the answer to
// "need_terrain": priming, heights, colour capture, paint, digests) is timed the same way, spread
// over frames by the terrain tick, beside the same send in one go, and once more with an edit layer
// above the base one (the send then writes the base-layer heights too). bench/landscape_ratio.py
// prints the ratios and the growth per size.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "editor_link/landscape/digests.hpp"
#include "editor_link/landscape/heights.hpp"
#include "editor_link/landscape/layout.hpp"
#include "editor_link/landscape/probe.hpp"
#include "editor_link/landscape/terrain.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/link/cache.hpp"
#include "headless/editor.hpp"
#include "headless/landscape.hpp"
#include "headless/world.hpp"

using namespace unreal;
namespace fs = std::filesystem;

namespace {

constexpr int CS = 63;

// One landscape of `cells` x `cells` components of rolling hills with a little noise.
struct Setup {
  Editor ed;
  fs::path dir;
  Ref<Landscape> land;
  corvane_editor::TerrainLayout lay;
  explicit Setup(int cells)
      : dir(fs::temp_directory_path() / ("corvane_bench_land_" + std::to_string(::getpid()))) {
    fs::create_directories(dir);
    ed.platform.env["LOCALAPPDATA"] = dir.string();
    ed.project.dir = dir / "Proj";
    World& w = ed.open_level("/Game/Maps/Bench");
    land = spawn_landscape(w, Transform({0, 0, 0}, Rotator(), {100, 100, 100}), CS, cells, cells);
    const int n = cells * CS + 1;
    std::vector<std::uint16_t> hs(static_cast<std::size_t>(n) * n);
    std::uint32_t noise = 12345;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        noise = noise * 1664525u + 1013904223u;
        const double h = 3000.0 * std::sin(x * 0.01) * std::cos(y * 0.013) + 800.0 * std::sin(x * 0.07 + y * 0.05);
        hs[static_cast<std::size_t>(y) * n + x] = static_cast<std::uint16_t>(LANDSCAPE_ZERO_HEIGHT + h + (noise >> 29));
      }
    land->set_heights(0, 0, n, n, hs);
    lay = *corvane_editor::_land_layout(land);
  }
  ~Setup() { fs::remove_all(dir); }
  // Two paint layers painted in broad patches, added on first use (the height benchmarks go
  // without, as they always did).
  void paint() {
    if (painted) return;
    painted = true;
    const int n = static_cast<int>(lay.width());
    std::vector<std::uint8_t> moss(static_cast<std::size_t>(n) * n), sand(moss.size());
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const double m = 127.5 + 127.5 * std::sin(x * 0.02 + y * 0.015);
        moss[static_cast<std::size_t>(y) * n + x] = static_cast<std::uint8_t>(m);
        sand[static_cast<std::size_t>(y) * n + x] = static_cast<std::uint8_t>(255 - m);
      }
    for (const char* name : {"Moss", "Sand"}) {
      auto info = ed.create_asset<LandscapeLayerInfoObject>(std::string("/Game/Land/") + name + "_LayerInfo");
      info->layer_name = name;
      land->add_target_layer(name, info);
    }
    land->set_weights("Moss", 0, 0, n, n, moss);
    land->set_weights("Sand", 0, 0, n, n, sand);
  }
  bool painted = false;
};

// The landscape of one size, built on first use. The headless editor is one instance at a time,
// so asking for another size replaces it.
Setup& setup(int cells) {
  static std::unique_ptr<Setup> current;
  static int current_cells = 0;
  if (!current || current_cells != cells) {
    current.reset();
    current = std::make_unique<Setup>(cells);
    current_cells = cells;
  }
  return *current;
}

// The filtered scan lines of one export of that size, exactly as the writer compressed them.
const std::string& scanlines(int cells) {
  static std::map<int, std::string> cache;
  std::string& lines = cache[cells];
  if (!lines.empty()) return lines;
  Setup& s = setup(cells);
  const std::string png = corvane_editor::_ter_export(s.land, s.lay, "bench_h");
  std::ifstream f(png, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::string idat;
  for (std::size_t off = 8; off + 8 <= bytes.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + off);
    const std::size_t len = (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) | (std::size_t(p[2]) << 8) | p[3];
    if (bytes.compare(off + 4, 4, "IDAT") == 0) idat.append(bytes, off + 8, len);
    off += 12 + len;
  }
  const std::size_t n = s.lay.width();
  lines.resize(n * (n * 4 + 1));
  uLongf out = lines.size();
  uncompress(reinterpret_cast<Bytef*>(lines.data()), &out, reinterpret_cast<const Bytef*>(idat.data()), idat.size());
  return lines;
}

void count_pixels(benchmark::State& state, int cells) {
  state.counters["vertices"] = static_cast<double>(cells * CS + 1);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scanlines(cells).size()));
}

// The yardstick: deflate of the same filtered scan lines at `level`.
void yardstick(benchmark::State& state, int level) {
  const int cells = static_cast<int>(state.range(0));
  const std::string& lines = scanlines(cells);
  std::vector<Bytef> out(compressBound(static_cast<uLong>(lines.size())));
  uLongf n = 0;
  for (auto _ : state) {
    n = static_cast<uLongf>(out.size());
    compress2(out.data(), &n, reinterpret_cast<const Bytef*>(lines.data()), static_cast<uLong>(lines.size()), level);
  }
  state.counters["file_bytes"] = static_cast<double>(n);
  count_pixels(state, cells);
}

void HeightExport(benchmark::State& state) {
  const int cells = static_cast<int>(state.range(0));
  scanlines(cells);
  Setup& s = setup(cells);
  std::uintmax_t bytes = 0;
  for (auto _ : state) bytes = fs::file_size(corvane_editor::_ter_export(s.land, s.lay, "bench_h"));
  state.counters["file_bytes"] = static_cast<double>(bytes);
  count_pixels(state, cells);
}
BENCHMARK(HeightExport)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

void HeightExportYardstick(benchmark::State& state) { yardstick(state, corvane_editor::TER_EXPORT_PNG_LEVEL); }
BENCHMARK(HeightExportYardstick)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// A probe's height pass for one landscape in one go, as it ran before it was spread over frames:
// export at TER_PROBE_PNG_LEVEL, digest the file, delete it. The yardstick of SpreadProbe.
void ProbeHeights(benchmark::State& state) {
  const int cells = static_cast<int>(state.range(0));
  scanlines(cells);
  Setup& s = setup(cells);
  for (auto _ : state) {
    const std::string p = corvane_editor::_ter_export(s.land, s.lay, "bench_probe", corvane_editor::TER_PROBE_PNG_LEVEL);
    benchmark::DoNotOptimize(corvane_editor::_md5_file(p));
    fs::remove(p);
  }
  count_pixels(state, cells);
}
BENCHMARK(ProbeHeights)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

void ProbeHeightsYardstick(benchmark::State& state) { yardstick(state, corvane_editor::TER_PROBE_PNG_LEVEL); }
BENCHMARK(ProbeHeightsYardstick)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// This thread's CPU time in milliseconds.
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The frames of a spread pass: how many, the longest in real time and the longest in this thread's
// CPU time (which a machine shared with other work does not stretch).
struct Frames {
  double count = 0, longest = 0, longest_cpu = 0;
  void report(benchmark::State& state) const {
    state.counters["frames"] = count;
    state.counters["longest_ms"] = longest;
    state.counters["longest_cpu_ms"] = longest_cpu;
  }
};

// Runs the terrain tick frame after frame, at least once and while busy() says so. With a frame
// time, each frame lasts at least that long (the editor's other work and its wait for the display
// take the rest), as at 60 frames a second.
template <class Busy>
void tick_while(Busy busy, Frames& f, double frame_s = 0.0) {
  f = {};
  do {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpu_ms();
    corvane_editor::_ter_tick();
    f.longest_cpu = std::max(f.longest_cpu, cpu_ms() - c0);
    f.longest = std::max(f.longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    ++f.count;
    if (frame_s > 0.0) std::this_thread::sleep_until(t0 + std::chrono::duration<double>(frame_s));
  } while (busy());
}

// A whole probe pass through the terrain tick, frame after frame until it is done, over a landscape
// sent before and unchanged since (its package still dirty): every row of its heights is read.
void SpreadProbe(benchmark::State& state) {
  const int cells = static_cast<int>(state.range(0));
  scanlines(cells);
  Setup& s = setup(cells);
  corvane_editor::reset_state();
  corvane_editor::S& link = corvane_editor::state();
  const std::string aid = s.land->get_path_name();
  corvane_editor::TerrainSendState rec;
  rec.md5 = corvane_editor::_md5_file(corvane_editor::_ter_export(s.land, s.lay, "bench_sent"));
  rec.ext = s.lay.ext;
  link.ter.emplace_back(aid, rec);
  Frames frames;
  for (auto _ : state) {
    link.ter_ue_t = 1.0;  // the user worked in Unreal since the last pass, long enough ago
    link.ter_probe_t = link.ter_check_t = 0.0;
    tick_while([&] { return link.ter_pass; }, frames);
    if (!link.ter_q.empty()) state.SkipWithError("the unchanged landscape was queued");
  }
  frames.report(state);
  count_pixels(state, cells);
  corvane_editor::reset_state();
}
BENCHMARK(SpreadProbe)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs a first full send (it primes) of the landscape as the terrain tick serves "need_terrain",
// frame after frame until the answer went out: total time, frames taken and the longest frame.
// `frame_s`: the frame time tick_while paces the frames to (none: back to back). The answer time
// at 60 frames a second is the frames taken over 60 (the wall time when paced to 60).
void spread_send(benchmark::State& state, Setup& s, int cells, double frame_s = 0.0) {
  const std::string aid = s.land->get_path_name();
  Frames frames;
  for (auto _ : state) {
    corvane_editor::reset_state();
    corvane_editor::S& link = corvane_editor::state();
    corvane_editor::_h_need_terrain(corvane::Json{{"id", aid}});
    tick_while([&] { return link.ter_send || !link.ter_q.empty(); }, frames, frame_s);
    if (!link.ter.front().second.md5) state.SkipWithError("the send did not finish");
  }
  frames.report(state);
  state.counters["answer_at_60fps_s"] = frames.count / 60.0;
  count_pixels(state, cells);
  corvane_editor::reset_state();
}

// The landscape with its two paint layers.
void SpreadSend(benchmark::State& state) {
  const int cells = static_cast<int>(state.range(0));
  scanlines(cells);
  Setup& s = setup(cells);
  s.paint();
  spread_send(state, s, cells);
}
BENCHMARK(SpreadSend)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The same with the frames paced to 60 a second, as in the editor: the send's worker thread writes
// while the rest of each frame passes.
void SpreadSendAt60(benchmark::State& state) {
  const int cells = static_cast<int>(state.range(0));
  scanlines(cells);
  Setup& s = setup(cells);
  s.paint();
  spread_send(state, s, cells, 1.0 / 60.0);
}
BENCHMARK(SpreadSendAt60)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The same first full send in one go, as a message handler runs it: one frame.
void WholeSend(benchmark::State& state) {
  const int cells = static_cast<int>(state.range(0));
  scanlines(cells);
  Setup& s = setup(cells);
  s.paint();
  const std::string aid = s.land->get_path_name();
  for (auto _ : state) {
    corvane_editor::reset_state();
    corvane_editor::_ter_send_now(aid, s.land, true, false, false);
  }
  count_pixels(state, cells);
  corvane_editor::reset_state();
}
BENCHMARK(WholeSend)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The content digest alone (read, inflate, MD5) of the largest export.
void ContentDigest(benchmark::State& state) {
  const int cells = static_cast<int>(state.range(0));
  scanlines(cells);
  Setup& s = setup(cells);
  const std::string png = corvane_editor::_ter_export(s.land, s.lay, "bench_d");
  for (auto _ : state) benchmark::DoNotOptimize(corvane_editor::_md5_file(png));
  count_pixels(state, cells);
}
BENCHMARK(ContentDigest)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// The export of the largest landscape at each level: time against file size.
void HeightExportAtLevel(benchmark::State& state) {
  Setup& s = setup(64);
  std::uintmax_t bytes = 0;
  for (auto _ : state)
    bytes = fs::file_size(corvane_editor::_ter_export(s.land, s.lay, "bench_l", static_cast<int>(state.range(0))));
  state.counters["file_bytes"] = static_cast<double>(bytes);
  count_pixels(state, 64);
}
BENCHMARK(HeightExportAtLevel)->DenseRange(1, 6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The same with an edit layer above the base one, so that the send writes the base-layer heights
// too. Registered last: the layer stays on the landscape.
Setup& with_edit_layer(int cells) {
  scanlines(cells);
  Setup& s = setup(cells);
  s.paint();
  if (s.land->get_edit_layers_bp().size() < 2) {
    s.land->add_edit_layer("Bumps");
    s.land->set_heights(10, 10, 2, 1, {33000, 34000}, 1);
  }
  return s;
}

void SpreadSendEditLayer(benchmark::State& state) {
  const int cells = static_cast<int>(state.range(0));
  spread_send(state, with_edit_layer(cells), cells);
}
BENCHMARK(SpreadSendEditLayer)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void SpreadSendEditLayerAt60(benchmark::State& state) {
  const int cells = static_cast<int>(state.range(0));
  spread_send(state, with_edit_layer(cells), cells, 1.0 / 60.0);
}
BENCHMARK(SpreadSendEditLayerAt60)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
