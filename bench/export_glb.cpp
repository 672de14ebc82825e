// Cost of handing a big mesh to Blender: the headless glTF exporter writing a 1-million-triangle
// textured static mesh as GLB, against writing the same number of bytes with one plain file write. The gap
// is what building the glTF model (vertex conversion, buffers, JSON) costs over the disk.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bench/plain_write.hpp"
#include "headless/assets.hpp"
#include "headless/editor.hpp"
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
  fs::path dir = fs::temp_directory_path() / ("corvane_bench_glb_" + std::to_string(::getpid()));
  Setup() {
    fs::create_directories(dir);
    sm = ed.create_asset<StaticMesh>("/Game/Bench/Terrain");
    sm->set_lod0(grid_lod(1000, 500, 10000, 200));  // 1,000,000 triangles, 501,501 vertices
    // Textured, as a "full" export is: a 512 x 512 texture on the base colour, embedded as PNG.
    auto tex = ed.create_asset<Texture2D>("/Game/Bench/T_Ground");
    tex->width = tex->height = 512;
    tex->rgba.resize(512 * 512 * 4);
    for (std::size_t i = 0; i < tex->rgba.size(); ++i) tex->rgba[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 11));
    auto mat = ed.create_asset<Material>("/Game/Bench/M_Ground");
    auto sample = MaterialEditingLibrary::create_material_expression(
        mat, material_expression_class("MaterialExpressionTextureSample"), 0, 0);
    sample->set_editor_property("texture", Ref<Object>(tex));
    MaterialEditingLibrary::connect_material_property(sample, "", MaterialProperty::MP_BASE_COLOR);
    sm->static_materials.push_back({Name("Ground"), mat});
  }
  ~Setup() { fs::remove_all(dir); }
};

Setup& setup() {
  static Setup s;
  return s;
}

void ExportGlb1MTriangles(benchmark::State& state) {
  Setup& s = setup();
  const std::string f = (s.dir / "terrain.glb").string();
  GLTFExportOptions options;
  std::uintmax_t bytes = 0;
  for (auto _ : state) {
    GLTFExporter::export_to_gltf(s.sm, f, options, {});
    bytes = fs::file_size(f);
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(ExportGlb1MTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();

void PlainWriteSameBytes(benchmark::State& state) {
  Setup& s = setup();
  const std::string f = (s.dir / "terrain.glb").string();
  GLTFExporter::export_to_gltf(s.sm, f, GLTFExportOptions(), {});
  time_plain_write(state, fs::file_size(f), (s.dir / "plain.bin").string());
}
BENCHMARK(PlainWriteSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
