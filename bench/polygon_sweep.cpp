// Cost of cutting a large simple polygon by the sweep alone (`sweep_fill`): the shapes ear clipping
// takes quadratic work over, each in a few milliseconds, and a polygon of 33,554,433 corners that
// crosses itself, turned away as soon as the sweep meets the crossing (/0: corners cycling through a
// dart's four, two of them at one place; /1: random corners, distinct). Counters: the steps a
// corner, the sweep's own buffers a corner (beyond what it gives back at return: those it keeps for
// the next polygon), and for the crossing polygons the peak resident memory over the points' own.
#include <benchmark/benchmark.h>

#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "headless/polygon_sweep.hpp"
#include "tests/headless/polygon_shapes.hpp"

using namespace unreal;
using namespace corvane_test;

namespace {

// The process's peak resident memory in MiB since the last reset of the high-water mark.
double peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

const std::pair<const char*, std::function<Outline()>> SHAPES[] = {
    {"comb of 2,500 teeth", [] { return comb(2500); }},
    {"sawtooth of 5,000 teeth", [] { return sawtooth(5000); }},
    {"spiral strip of 10,000 corners", [] { return spiral(10000); }},
    {"random star of 20,000 corners", [] { return random_star(20000); }},
    {"coastline of 100,000 corners", [] { return coastline(100000); }},
    {"bar chart of 50,000 corners", [] { return bar_chart(16957); }},
    {"notched plate of 10,001 corners", [] { return plate(10, 1, 5000, true); }},
    {"wall of 6,000 corners", [] { return plate(20, 3, 3000, false); }},
};

void SweepShape(benchmark::State& state) {
  const auto& [name, make] = SHAPES[state.range(0)];
  const Outline pts = make();
  const Polygon poly(pts);
  PolygonSweep sweep;
  std::vector<std::uint32_t> out;
  std::uint64_t steps = 0;
  for (auto _ : state) {
    out.clear();
    std::uint64_t work = ~std::uint64_t{0};
    if (sweep_fill(poly.plane(), pts.size(), out, sweep, work) != 1) state.SkipWithError("not cut");
    steps = ~std::uint64_t{0} - work;
  }
  const double n = static_cast<double>(pts.size());
  state.SetLabel(name);
  state.counters["steps_per_corner"] = static_cast<double>(steps) / n;
  state.counters["own_bytes_per_corner"] =
      static_cast<double>(sweep.events.capacity() * sizeof(std::uint64_t) + sweep.nodes.capacity() * sizeof(SweepNode) +
                          sweep.levels.capacity() + sweep.spans.capacity() * sizeof(SweepSpan)) / n;
}
BENCHMARK(SweepShape)->DenseRange(0, std::size(SHAPES) - 1)->Unit(benchmark::kMillisecond);

void SweepCrossingPolygon(benchmark::State& state) {
  constexpr std::size_t corners = (std::size_t{1} << 25) + 1;
  // The points a mesh would hold, and the corners naming them.
  std::vector<double> xyz;
  std::vector<std::int32_t> index(corners);
  if (state.range(0) == 0) {
    xyz = {0, 0, 0, 2, -1, 0, 0, 3, 0, -2, -1, 0};
    for (std::size_t k = 0; k < corners; ++k) index[k] = static_cast<std::int32_t>(k % 4);
  } else {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> at(-1, 1);
    xyz.resize(3 * corners);
    for (double& d : xyz) d = at(rng);
    for (std::size_t k = 0; k < corners; ++k) index[k] = static_cast<std::int32_t>(k);
  }
  const Plane plane{xyz.data(), index.data()};
  PolygonSweep sweep;
  std::vector<std::uint32_t> out;
  std::ofstream("/proc/self/clear_refs") << "5";
  const double before = peak_rss_mib();
  for (auto _ : state) {
    std::uint64_t work = ~std::uint64_t{0};
    if (sweep_fill(plane, corners, out, sweep, work) != 0) state.SkipWithError("not turned away");
  }
  state.counters["peak_over_points_MiB"] = peak_rss_mib() - before;
}
BENCHMARK(SweepCrossingPolygon)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
