// Cost of taking a big mesh from Blender: the link's import of a textured GLB as "mesh" and "spawn"
// run it (the exchange-file checks, the import copy, the editor's import task, collision, the save),
// against tinygltf's own parse of the same file. The files are written once by our own exporter
// from grids of 62,500, 250,000 and 1,000,000 triangles; after the table the program prints, per
// size, the import over each parse and the growth from one size to the next.
#include <benchmark/benchmark.h>
#include <tiny_gltf.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "bench/imported.hpp"
#include "bench/textured.hpp"
#include "editor_link/assets/import.hpp"
#include "editor_link/link/cache.hpp"
#include "editor_link/link/state.hpp"
#include "headless/asset_query.hpp"
#include "headless/assets.hpp"
#include "headless/editor.hpp"
#include "headless/heap.hpp"
#include "headless/gltf_export.hpp"
#include "headless/materials.hpp"
#include "headless/mesh_shapes.hpp"
#include "headless/textures.hpp"

using namespace unreal;
namespace fs = std::filesystem;

namespace {

// Grid sizes (quads across, quads down): two triangles per quad.
constexpr std::pair<int, int> GRIDS[] = {{250, 125}, {500, 250}, {1000, 500}};

int triangles(int arg) { return 2 * GRIDS[arg].first * GRIDS[arg].second; }

struct Setup {
  Editor ed;
  fs::path tmp = fs::temp_directory_path() / ("corvane_bench_import_" + std::to_string(::getpid()));
  std::map<int, std::string> files;  // by grid index: the GLB in the exchange folder's "blender"
  Setup() {
    corvane_editor::reset_state();
    corvane_editor::reset_cache_dir();
    fs::create_directories(tmp);
    ed.platform.env["LOCALAPPDATA"] = tmp.string();
    ed.project.dir = tmp / "Proj";
    auto mat = textured_material(ed);
    const fs::path blender = fs::path(corvane_editor::cache_dir()) / "blender";
    for (std::size_t g = 0; g < std::size(GRIDS); ++g) {
      auto sm = ed.create_asset<StaticMesh>("/Game/Bench/Terrain" + std::to_string(g));
      sm->set_lod0(grid_lod(GRIDS[g].first, GRIDS[g].second, 10000, 200));
      sm->static_materials.push_back({Name("Ground"), mat});
      const std::string f = (blender / ("terrain" + std::to_string(g) + ".glb")).string();
      GLTFExporter::export_to_gltf(sm, f, GLTFExportOptions(), {});
      ed.delete_asset(sm->get_path_name());
      files[static_cast<int>(g)] = f;
    }
  }
  ~Setup() {
    corvane_editor::reset_state();
    corvane_editor::reset_cache_dir();
    fs::remove_all(tmp);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// The import of a new mesh, as "spawn" (and "mesh" without an asset) runs it: a folder of its own,
// the default collision. What it made is deleted outside the timing, so every run starts alike.
void ImportGlb(benchmark::State& state) {
  Setup& s = setup();
  const std::string& f = s.files.at(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto sm = corvane_editor::_import_file(f, "Terrain");
    state.PauseTiming();
    if (sm->get_num_triangles(0) != triangles(static_cast<int>(state.range(0)))) state.SkipWithError("wrong mesh");
    delete_imported(s.ed, std::move(sm));
    state.ResumeTiming();
  }
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(f));
  state.counters["triangles"] = triangles(static_cast<int>(state.range(0)));
}

// The same import three times in this process, each timed on its own, the second argument the
// pause between them in milliseconds (the editor idle, as an artist would import again): a repeat
// must cost no more than the first, whatever the allocator did with the memory the first one freed
// meanwhile. Run it first in a fresh process for the figure (`--benchmark_filter=ImportGlbRepeat`).
void ImportGlbRepeat(benchmark::State& state) {
  Setup& s = setup();
  const std::string& f = s.files.at(static_cast<int>(state.range(0)));
  // Wall time, CPU time (the machine's load moves the wall time most) and page faults of each.
  double ms[3] = {}, cpu_ms[3] = {}, faults[3] = {};
  auto usage = [] {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    const double cpu = (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
    return std::pair{cpu, static_cast<double>(u.ru_minflt + u.ru_majflt)};
  };
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) {
      if (i) std::this_thread::sleep_for(std::chrono::milliseconds(state.range(1)));
      const auto [cpu0, flt0] = usage();
      const auto t0 = std::chrono::steady_clock::now();
      auto sm = corvane_editor::_import_file(f, "Terrain");
      ms[i] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      const auto [cpu1, flt1] = usage();
      cpu_ms[i] = cpu1 - cpu0;
      faults[i] = flt1 - flt0;
      delete_imported(s.ed, std::move(sm));
    }
  }
  const char* nth[3] = {"1st", "2nd", "3rd"};
  for (int i = 0; i < 3; ++i) {
    state.counters[std::string(nth[i]) + "_ms"] = ms[i];
    state.counters[std::string(nth[i]) + "_cpu_ms"] = cpu_ms[i];
    state.counters[std::string(nth[i]) + "_faults"] = faults[i];
  }
}

// The yardsticks: the library's own parse of the same file, images decoded by its own loader; from
// the file, and from its bytes already in memory, the way the importer hands them over.
void parse(benchmark::State& state, bool from_memory) {
  const std::string& f = setup().files.at(static_cast<int>(state.range(0)));
  std::vector<unsigned char> bytes(fs::file_size(f));
  std::ifstream(f, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::size_t pixels = 0;
  for (auto _ : state) {
    tinygltf::TinyGLTF loader;
    tinygltf::Model m;
    std::string err, warn;
    const bool ok = from_memory ? loader.LoadBinaryFromMemory(&m, &err, &warn, bytes.data(),
                                                              static_cast<unsigned int>(bytes.size()))
                                : loader.LoadBinaryFromFile(&m, &err, &warn, f);
    if (!ok) state.SkipWithError(err.c_str());
    pixels = 0;
    for (const auto& im : m.images) pixels += im.image.size() / 4;
    benchmark::DoNotOptimize(m.buffers.data());
  }
  state.counters["decoded_pixels"] = static_cast<double>(pixels);
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
}

void TinygltfFromFile(benchmark::State& state) { parse(state, false); }
void TinygltfFromMemory(benchmark::State& state) { parse(state, true); }

BENCHMARK(ImportGlbRepeat)->Args({2, 0})->Args({2, 2000})->Args({2, 5000})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImportGlb)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TinygltfFromFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TinygltfFromMemory)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the real time of each benchmark and size for the ratios.
class Ratios : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::map<int, double>> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const std::string name = r.benchmark_name();
      // With repetitions the mean, reported after the single runs, is the figure kept.
      const bool mean = r.run_type == Run::RT_Aggregate && r.aggregate_name == "mean";
      if ((r.run_type == Run::RT_Iteration || mean) && !r.error_occurred)
        times[name.substr(0, name.find('/'))][std::stoi(name.substr(name.find('/') + 1))] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // As the headless editor's process runs; CORVANE_FRESH_MEMORY=1 measures with the C library's
  // own handling of freed memory.
  const char* fresh = std::getenv("CORVANE_FRESH_MEMORY");
  if (!fresh || std::string_view(fresh) != "1") unreal::keep_freed_memory();
  benchmark::Initialize(&argc, argv);
  Ratios ratios;
  benchmark::RunSpecifiedBenchmarks(&ratios);
  auto& imp = ratios.times["ImportGlb"];
  auto& file = ratios.times["TinygltfFromFile"];
  auto& mem = ratios.times["TinygltfFromMemory"];
  for (int g = 0; g < static_cast<int>(std::size(GRIDS)); ++g) {
    if (!imp.count(g) || !file.count(g) || !mem.count(g)) continue;
    std::printf("%8d triangles: import %7.1f ms = %5.1fx the parse from memory (%.1f ms), %5.1fx from the file (%.1f ms)",
                triangles(g), imp[g], imp[g] / mem[g], mem[g], imp[g] / file[g], file[g]);
    if (g > 0 && imp.count(g - 1))
      std::printf("; growth from %d triangles: import %.2fx, parse from memory %.2fx", triangles(g - 1),
                  imp[g] / imp[g - 1], mem.count(g - 1) ? mem[g] / mem[g - 1] : 0.0);
    std::printf("\n");
  }
  benchmark::Shutdown();
}
