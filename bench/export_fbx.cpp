// Cost of handing a big mesh to Blender as FBX: the headless FBX export task writing a
// 1-million-triangle static mesh as binary FBX, against writing the same number of bytes with one
// plain file write. The gap is what building the scene and the FBX records costs over the disk.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bench/plain_write.hpp"
#include "headless/assets.hpp"
#include "headless/editor.hpp"
#include "headless/fbx_export.hpp"
#include "headless/mesh_shapes.hpp"

using namespace unreal;
namespace fs = std::filesystem;

namespace {

struct Setup {
  Editor ed;
  Ref<StaticMesh> sm;
  fs::path dir = fs::temp_directory_path() / ("corvane_bench_fbx_" + std::to_string(::getpid()));
  Setup() {
    fs::create_directories(dir);
    sm = ed.create_asset<StaticMesh>("/Game/Bench/Terrain");
    sm->set_lod0(grid_lod(1000, 500, 10000, 200));  // 1,000,000 triangles, 501,501 vertices
    sm->static_materials.push_back({Name("Ground"), nullptr});
  }
  ~Setup() { fs::remove_all(dir); }
  bool export_to(const std::string& f) {
    auto task = std::make_shared<AssetExportTask>();
    task->object = sm;
    task->filename = f;
    return Exporter::run_asset_export_task(task);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void ExportFbx1MTriangles(benchmark::State& state) {
  Setup& s = setup();
  const std::string f = (s.dir / "terrain.fbx").string();
  std::uintmax_t bytes = 0;
  for (auto _ : state) {
    if (!s.export_to(f)) state.SkipWithError("export failed");
    bytes = fs::file_size(f);
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(ExportFbx1MTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();

void PlainWriteSameBytes(benchmark::State& state) {
  Setup& s = setup();
  const std::string f = (s.dir / "terrain.fbx").string();
  s.export_to(f);
  time_plain_write(state, fs::file_size(f), (s.dir / "plain.bin").string());
}
BENCHMARK(PlainWriteSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
