// Cost of handing a big mesh to Blender: the headless exporters writing one 1-million-triangle
// textured static mesh as GLB and as binary FBX, each against writing the same number of bytes with
// one plain file write. The gap is what building the file's model (vertex conversion, buffers,
// records, the texture as PNG) costs over the disk.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/plain_write.hpp"
#include "bench/textured.hpp"
#include "headless/assets.hpp"
#include "headless/editor.hpp"
#include "headless/fbx_export.hpp"
#include "headless/gltf_export.hpp"
#include "headless/materials.hpp"
#include "headless/mesh_shapes.hpp"
#include "headless/textures.hpp"

using namespace unreal;
namespace fs = std::filesystem;

namespace {

struct Setup {
  Editor ed;
  Ref<StaticMesh> sm;
  fs::path dir = fs::temp_directory_path() / ("corvane_bench_mesh_" + std::to_string(::getpid()));
  Setup() {
    fs::create_directories(dir);
    sm = ed.create_asset<StaticMesh>("/Game/Bench/Terrain");
    sm->set_lod0(grid_lod(1000, 500, 10000, 200));  // 1,000,000 triangles, 501,501 vertices
    auto mat = textured_material(ed);
    sm->static_materials.push_back({Name("Ground"), mat});
  }
  ~Setup() { fs::remove_all(dir); }
};

Setup& setup() {
  static Setup s;
  return s;
}

bool export_glb(const std::string& f) { return GLTFExporter::export_to_gltf(setup().sm, f, GLTFExportOptions(), {}); }

bool export_fbx(const std::string& f) {
  auto task = std::make_shared<AssetExportTask>();
  task->object = setup().sm;
  task->filename = f;
  return Exporter::run_asset_export_task(task);
}

void time_export(benchmark::State& state, bool (*run)(const std::string&), const char* file) {
  const std::string f = (setup().dir / file).string();
  std::uintmax_t bytes = 0;
  for (auto _ : state) {
    if (!run(f)) state.SkipWithError("export failed");
    bytes = fs::file_size(f);
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// The yardstick of each: as many bytes as that export writes.
void time_yardstick(benchmark::State& state, bool (*run)(const std::string&), const char* file) {
  const std::string f = (setup().dir / file).string();
  run(f);
  time_plain_write(state, fs::file_size(f), (setup().dir / "plain.bin").string());
}

void ExportGlb1MTriangles(benchmark::State& state) { time_export(state, &export_glb, "terrain.glb"); }
void PlainWriteGlbBytes(benchmark::State& state) { time_yardstick(state, &export_glb, "terrain.glb"); }
void ExportFbx1MTriangles(benchmark::State& state) { time_export(state, &export_fbx, "terrain.fbx"); }
void PlainWriteFbxBytes(benchmark::State& state) { time_yardstick(state, &export_fbx, "terrain.fbx"); }
BENCHMARK(ExportGlb1MTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainWriteGlbBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ExportFbx1MTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainWriteFbxBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
