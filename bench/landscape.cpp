// Landscape sync on a 4,033 x 4,033 vertex landscape (64 x 64 components of 63 quads): the height
// export (render target, PNG file) against zlib's own deflate on the same filtered scan lines, the
// PNG content digest, and the change probe's height pass (export, digest, delete), which runs
// inside an editor frame.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor_link/landscape/digests.hpp"
#include "editor_link/landscape/heights.hpp"
#include "editor_link/landscape/layout.hpp"
#include "editor_link/link/cache.hpp"
#include "headless/editor.hpp"
#include "headless/landscape.hpp"
#include "headless/world.hpp"

using namespace unreal;
namespace fs = std::filesystem;

namespace {

struct Setup {
  Editor ed;
  fs::path dir = fs::temp_directory_path() / ("corvane_bench_land_" + std::to_string(::getpid()));
  Ref<Landscape> land;
  corvane_editor::TerrainLayout lay;
  std::string scanlines;  // the filtered scan lines of one export, as the PNG carries them
  Setup() {
    fs::create_directories(dir);
    ed.platform.env["LOCALAPPDATA"] = dir.string();
    ed.project.dir = dir / "Proj";
    World& w = ed.open_level("/Game/Maps/Bench");
    land = spawn_landscape(w, Transform({0, 0, 0}, Rotator(), {100, 100, 100}), 63, 64, 64);
    const int n = 64 * 63 + 1;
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
    const std::string png = corvane_editor::_ter_export(land, lay, "bench_h");
    // Inflate the IDAT data once to get the exact bytes the writer compressed.
    std::ifstream f(png, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string idat;
    for (std::size_t off = 8; off + 8 <= bytes.size();) {
      const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + off);
      const std::size_t len = (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) | (std::size_t(p[2]) << 8) | p[3];
      if (bytes.compare(off + 4, 4, "IDAT") == 0) idat.append(bytes, off + 8, len);
      off += 12 + len;
    }
    scanlines.resize(static_cast<std::size_t>(n) * (static_cast<std::size_t>(n) * 4 + 1));
    uLongf out = scanlines.size();
    uncompress(reinterpret_cast<Bytef*>(scanlines.data()), &out, reinterpret_cast<const Bytef*>(idat.data()), idat.size());
  }
  ~Setup() { fs::remove_all(dir); }
};

Setup& setup() {
  static Setup s;
  return s;
}

void HeightExport4033(benchmark::State& state) {
  Setup& s = setup();
  std::uintmax_t bytes = 0;
  for (auto _ : state) bytes = fs::file_size(corvane_editor::_ter_export(s.land, s.lay, "bench_h"));
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.scanlines.size()));
}
BENCHMARK(HeightExport4033)->Unit(benchmark::kMillisecond)->UseRealTime();

void ZlibDeflateSameScanlines(benchmark::State& state) {
  Setup& s = setup();
  std::vector<Bytef> out(compressBound(static_cast<uLong>(s.scanlines.size())));
  uLongf n = 0;
  for (auto _ : state) {
    n = static_cast<uLongf>(out.size());
    compress2(out.data(), &n, reinterpret_cast<const Bytef*>(s.scanlines.data()), static_cast<uLong>(s.scanlines.size()), 6);
  }
  state.counters["deflated_bytes"] = static_cast<double>(n);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.scanlines.size()));
}
BENCHMARK(ZlibDeflateSameScanlines)->Unit(benchmark::kMillisecond)->UseRealTime();

void ContentDigest4033(benchmark::State& state) {
  Setup& s = setup();
  const std::string png = corvane_editor::_ter_export(s.land, s.lay, "bench_d");
  for (auto _ : state) benchmark::DoNotOptimize(corvane_editor::_md5_file(png));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.scanlines.size()));
}
BENCHMARK(ContentDigest4033)->Unit(benchmark::kMillisecond)->UseRealTime();

// The probe's height pass for one landscape: export, digest, delete.
void ProbeHeights4033(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    const std::string p = corvane_editor::_ter_export(s.land, s.lay, "bench_probe");
    benchmark::DoNotOptimize(corvane_editor::_md5_file(p));
    fs::remove(p);
  }
}
BENCHMARK(ProbeHeights4033)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
