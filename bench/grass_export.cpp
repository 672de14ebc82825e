// Cost of the helper plugin's grass export: 50,000, 100,000 and 200,000 generated instances (four
// landscape components, two varieties each) written to one grass file, beside a plain write of the
// same bytes, and the 200,000 with an instance limit that must choose the nearest half. The growth
// exponent of the export over the three sizes is printed at the end: 1 is linear.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "CorvaneFoliageLibrary.h"
#include "bench/growth.hpp"
#include "bench/plain_write.hpp"
#include "headless/editor.hpp"
#include "headless/grass.hpp"
#include "headless/materials.hpp"
#include "headless/world.hpp"

using namespace unreal;

namespace {

constexpr int INSTANCES = 200000;

// Seconds per export, by instance count, for the exponent.
std::map<int, double>& timings() {
  static std::map<int, double> t;
  return t;
}

struct Meadow {
  Editor ed;
  World& w = ed.open_level("/Game/Maps/Bench");
  Ref<Landscape> land = w.spawn<Landscape>({}, "Landscape");
  std::string file = (std::filesystem::temp_directory_path() / ("corvane_bench_grass_" + std::to_string(::getpid()) + ".bin")).string();

  explicit Meadow(int instances = INSTANCES) {
    for (int i = 0; i < 4; ++i) land->add_landscape_component(Box{{1000.0 * i, 0, 0}, {1000.0 * (i + 1), 1000, 50}}, 8 * i, 0);
    auto m = ed.create_asset<Material>("/Game/M_Meadow");
    land->landscape_material = m;
    auto weight = MaterialEditingLibrary::create_material_expression(
        m, material_expression_class("MaterialExpressionConstant"), 0, 0);
    auto gt = ed.create_asset<LandscapeGrassType>("/Game/GT_Meadow");
    for (int v = 0; v < 2; ++v) {
      GrassVariety var;
      var.grass_mesh = ed.create_asset<StaticMesh>("/Game/SM_Blade" + std::to_string(v));
      var.grass_density = instances / 8.0;  // per 100 m2, and each component is 100 m2
      var.scale_min = 0.8;
      var.scale_max = 1.2;
      gt->grass_varieties.push_back(var);
    }
    UCorvaneFoliageLibrary::SetLandscapeGrassOutput(m, "Meadow", gt, weight);
    UCorvaneFoliageLibrary::RegenerateLandscapeGrass(land, {}, false);
  }
  ~Meadow() { std::filesystem::remove(file); }
};

// Returns the seconds one export took, on average.
double export_grass(benchmark::State& state, int instances, int max_instances) {
  Meadow meadow(instances);
  const Transform frame(Vector(100, 50, 0), Rotator(0, 15, 0));
  long long rows = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto groups = UCorvaneFoliageLibrary::ExportLandscapeGrass(meadow.land, meadow.file, frame, Vector(1500, 500, 0),
                                                               0.0, max_instances);
    rows = 0;
    for (const auto& g : groups) rows += g.Count;
    benchmark::DoNotOptimize(groups);
  }
  const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
  state.SetBytesProcessed(state.iterations() * rows * UCorvaneFoliageLibrary::GRASS_ROW_BYTES);
  state.counters["rows"] = static_cast<double>(rows);
  return state.iterations() ? dt.count() / static_cast<double>(state.iterations()) : 0.0;
}

void BM_ExportAll(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  if (const double s = export_grass(state, n, n); s > 0) timings()[n] = s;
}
void BM_ExportNearestHalf(benchmark::State& state) { export_grass(state, INSTANCES, INSTANCES / 2); }

// The yardstick: one plain write of the bytes the export of that many instances writes.
void BM_PlainWriteSameBytes(benchmark::State& state) {
  const std::string out = (std::filesystem::temp_directory_path() / ("corvane_bench_plain_" + std::to_string(::getpid()))).string();
  time_plain_write(state, static_cast<std::size_t>(state.range(0)) * UCorvaneFoliageLibrary::GRASS_ROW_BYTES, out);
  std::filesystem::remove(out);
}

}  // namespace

BENCHMARK(BM_ExportAll)->Arg(INSTANCES / 4)->Arg(INSTANCES / 2)->Arg(INSTANCES)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWriteSameBytes)->Arg(INSTANCES / 4)->Arg(INSTANCES / 2)->Arg(INSTANCES)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportNearestHalf)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& t = timings();
  if (t.size() >= 2) {
    std::vector<std::pair<double, double>> points(t.begin(), t.end());
    std::printf("grass export growth exponent over %zu sizes: %.2f\n", t.size(), growth_exponent(points));
  }
  return 0;
}
