// Cost of the helper plugin's grass export: 200,000 generated instances (four landscape
// components, two varieties each) written to one grass file, without and with an instance limit
// that must choose the nearest half.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "CorvaneFoliageLibrary.h"
#include "headless/editor.hpp"
#include "headless/grass.hpp"
#include "headless/materials.hpp"
#include "headless/world.hpp"

using namespace unreal;

namespace {

constexpr int INSTANCES = 200000;

struct Meadow {
  Editor ed;
  World& w = ed.open_level("/Game/Maps/Bench");
  Ref<Landscape> land = w.spawn<Landscape>({}, "Landscape");
  std::string file = (std::filesystem::temp_directory_path() / ("corvane_bench_grass_" + std::to_string(::getpid()) + ".bin")).string();

  Meadow() {
    for (int i = 0; i < 4; ++i) land->add_landscape_component(Box{{1000.0 * i, 0, 0}, {1000.0 * (i + 1), 1000, 50}}, 8 * i, 0);
    auto m = ed.create_asset<Material>("/Game/M_Meadow");
    land->landscape_material = m;
    auto weight = MaterialEditingLibrary::create_material_expression(
        m, material_expression_class("MaterialExpressionConstant"), 0, 0);
    auto gt = ed.create_asset<LandscapeGrassType>("/Game/GT_Meadow");
    for (int v = 0; v < 2; ++v) {
      GrassVariety var;
      var.grass_mesh = ed.create_asset<StaticMesh>("/Game/SM_Blade" + std::to_string(v));
      var.grass_density = INSTANCES / 8.0;  // per 100 m2, and each component is 100 m2
      var.scale_min = 0.8;
      var.scale_max = 1.2;
      gt->grass_varieties.push_back(var);
    }
    UCorvaneFoliageLibrary::SetLandscapeGrassOutput(m, "Meadow", gt, weight);
    UCorvaneFoliageLibrary::RegenerateLandscapeGrass(land, {}, false);
  }
  ~Meadow() { std::filesystem::remove(file); }
};

void export_grass(benchmark::State& state, int max_instances) {
  Meadow meadow;
  const Transform frame(Vector(100, 50, 0), Rotator(0, 15, 0));
  long long rows = 0;
  for (auto _ : state) {
    auto groups = UCorvaneFoliageLibrary::ExportLandscapeGrass(meadow.land, meadow.file, frame, Vector(1500, 500, 0),
                                                               0.0, max_instances);
    rows = 0;
    for (const auto& g : groups) rows += g.Count;
    benchmark::DoNotOptimize(groups);
  }
  state.SetBytesProcessed(state.iterations() * rows * UCorvaneFoliageLibrary::GRASS_ROW_BYTES);
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_ExportAll(benchmark::State& state) { export_grass(state, INSTANCES); }
void BM_ExportNearestHalf(benchmark::State& state) { export_grass(state, INSTANCES / 2); }

}  // namespace

BENCHMARK(BM_ExportAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportNearestHalf)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
