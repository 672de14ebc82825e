// Cost of refusing (or taking) files that are small on disk but would make an import hold far more:
// the link's import as "mesh" runs it (`_import_file`), from the exchange-file checks and the import
// copy to the answer.
// - An FBX whose one honest, deflated index array holds N polygon corners (three past the cap, and
//   268 million: files of a few hundred kilobytes), refused by its claim before it is inflated.
// - A ".gltf" whose 3,000 buffers all name one 1 MiB ".bin": read once, imported.
// - A ".gltf" whose buffer declares 44 bytes of a 1.5 GB ".bin" (a sparse file): refused by the
//   file's size, before it is copied or read.
// - And what the FBX caps still admit: a small honest file of triangles at MAX_FBX_CORNERS, and a
//   grid of 1180 x 1180 quads (2.8 million triangles) written by the editor's own FBX exporter, both
//   imported.
// - A grid as Blender lays out an FBX against the same grid as a GLB: the two import roads.
// - One polygon named thousands of times over (32 million corners in a megabyte): combs, and
//   stars, sawtooths and combs flat beside their warped twins, cut in Blender's order.
// - Deflate bombs in a vertex array (files of 1 MB and 3 MB claiming 1 GiB and 3 GiB), refused
//   before anything is inflated; a corner list at the cap (and a half and an eighth of it) with a
//   normal and a UV for every corner, and 40 million corners at one point, refused by what a file of
//   their size may claim; an unused array of 1 GiB and 4 GiB, never inflated; and the
//   reader's tree for MAX_FBX_ITEMS records that hold nothing (a 54 MB binary, a 12.6 MB text file).
// Beside each, the peak resident memory of the process so far: for one case's own peak, run that
// case alone (--benchmark_filter=ImportBlenderFbxGrid/1000).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <utility>

#include "bench/fbx_records.hpp"
#include "bench/imported.hpp"
#include "common/error.hpp"
#include "editor_link/assets/import.hpp"
#include "editor_link/link/cache.hpp"
#include "editor_link/link/state.hpp"
#include "headless/asset_query.hpp"
#include "headless/assets.hpp"
#include "headless/editor.hpp"
#include "headless/fbx_export.hpp"
#include "headless/fbx_records.hpp"
#include "headless/gltf_export.hpp"
#include "headless/materials.hpp"
#include "headless/mesh_read.hpp"
#include "headless/mesh_shapes.hpp"
#include "tests/fbx_scenes.hpp"
#include "tests/hostile_files.hpp"

using namespace unreal;
namespace fs = std::filesystem;

namespace {

// A binary FBX 7.4: Objects > Geometry > PolygonVertexIndex, one deflated array of `corners` zeros.
std::string corners_fbx(std::uint32_t corners) {
  auto u32 = [](std::string& s, std::size_t at, std::uint32_t v) { std::memcpy(s.data() + at, &v, 4); };
  const std::string z = corvane_test::deflated_zeros(4ull * corners, Z_BEST_COMPRESSION);
  std::string arr(13, '\0');
  arr[0] = 'i';
  arr += z;
  u32(arr, 1, corners);
  u32(arr, 5, 1);
  u32(arr, 9, static_cast<std::uint32_t>(z.size()));
  std::string out("Kaydara FBX Binary  \0\x1a\0\xe8\x1c\0\0", 27);
  // Each record: end offset, property count, property bytes, name; children; a null record.
  auto open = [&](const std::string& name, const std::string& props, std::uint32_t count) {
    const std::size_t at = out.size();
    out.append(12, '\0');
    out += static_cast<char>(name.size());
    out += name;
    out += props;
    u32(out, at + 4, count);
    u32(out, at + 8, static_cast<std::uint32_t>(props.size()));
    return at;
  };
  const std::size_t objects = open("Objects", "", 0), geometry = open("Geometry", "", 0);
  const std::size_t index = open("PolygonVertexIndex", arr, 1);
  u32(out, index, static_cast<std::uint32_t>(out.size()));
  out.append(13, '\0');
  u32(out, geometry, static_cast<std::uint32_t>(out.size()));
  out.append(13, '\0');
  u32(out, objects, static_cast<std::uint32_t>(out.size()));
  out.append(13, '\0');
  return out;
}

using bench_fbx::prop_array;
using bench_fbx::prop_i;
using bench_fbx::prop_l;
using bench_fbx::prop_s;
using bench_fbx::put;
using bench_fbx::Rec;

// An FBX a Blender-like reader takes whole: one mesh of `triangles` triangles, all on the same three
// vertices, its index array deflated (0, 1, -3 over and over compresses about 1000:1).
std::string triangles_fbx(std::uint32_t triangles) {
  std::string idx;
  for (std::uint32_t t = 0; t < triangles; ++t)
    for (std::int32_t v : {0, 1, -3}) idx.append(reinterpret_cast<const char*>(&v), 4);
  uLongf n = compressBound(static_cast<uLong>(idx.size()));
  std::string z(n, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(idx.data()), static_cast<uLong>(idx.size()), 9);
  z.resize(n);
  const double pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  uLongf pn = compressBound(sizeof pos);
  std::string pz(pn, '\0');
  compress(reinterpret_cast<Bytef*>(pz.data()), &pn, reinterpret_cast<const Bytef*>(pos), sizeof pos);
  pz.resize(pn);
  const Rec geometry{"Geometry", prop_l(10) + prop_s(std::string("Tri\0\1Geometry", 13)) + prop_s("Mesh"), 3,
                     {Rec{"Vertices", prop_array('d', 9, pz), 1, {}}, Rec{"PolygonVertexIndex", prop_array('i', 3 * triangles, z), 1, {}}}};
  // The reader takes a model only with a scope of its own.
  const Rec model{"Model", prop_l(20) + prop_s(std::string("Tri\0\1Model", 10)) + prop_s("Mesh"), 3, {Rec{"Version", prop_i(232), 1, {}}}};
  std::string out("Kaydara FBX Binary  \0\x1a\0\xe8\x1c\0\0", 27);
  put(out, Rec{"FBXHeaderExtension", "", 0, {Rec{"FBXHeaderVersion", prop_i(1003), 1, {}}, Rec{"FBXVersion", prop_i(7400), 1, {}}}});
  put(out, Rec{"Objects", "", 0, {geometry, model}});
  put(out, Rec{"Connections", "", 0, {Rec{"C", prop_s("OO") + prop_l(20) + prop_l(0), 3, {}}, Rec{"C", prop_s("OO") + prop_l(10) + prop_l(20), 3, {}}}});
  out.append(13, '\0');
  return out;
}

// A mesh of one triangle whose file also holds `extra` (records of its geometry), its vertices
// stored as `vertices` (an array property) when given: what the bombs and the unused arrays below
// ride on.
std::string triangle_with(std::vector<Rec> extra, std::string vertices = "") {
  const double pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::int32_t idx[3] = {0, 1, ~2};
  if (vertices.empty()) vertices = prop_array('d', 9, bench_fbx::deflated(pos, sizeof pos));
  Rec geometry{"Geometry", prop_l(10) + prop_s(std::string("Tri\0\1Geometry", 13)) + prop_s("Mesh"), 3,
               {Rec{"Vertices", std::move(vertices), 1, {}},
                Rec{"PolygonVertexIndex", prop_array('i', 3, bench_fbx::deflated(idx, sizeof idx)), 1, {}}}};
  for (Rec& r : extra) geometry.kids.push_back(std::move(r));
  const Rec model{"Model", prop_l(20) + prop_s(std::string("Tri\0\1Model", 10)) + prop_s("Mesh"), 3, {}};
  return bench_fbx::fbx_file({std::move(geometry), model}, {bench_fbx::connection(20, 0), bench_fbx::connection(10, 20)});
}

// A deflate bomb: the triangle's vertex array made `mib` MiB of zeros deflated at the ratio limit (a
// file of about `mib` KB), far past the vertex cap.
std::string vertex_bomb_fbx(std::uint32_t mib) {
  const std::string z = corvane_test::deflated_zeros(std::uint64_t{mib} << 20, Z_BEST_COMPRESSION);
  return triangle_with({}, prop_array('d', static_cast<std::uint32_t>((std::uint64_t{mib} << 20) / 8), z));
}

// The triangle with an edge array the import does not read: `mib` MiB of zeros deflated.
std::string unused_array_fbx(std::uint32_t mib) {
  const std::string z = corvane_test::deflated_zeros(std::uint64_t{mib} << 20, Z_BEST_COMPRESSION);
  return triangle_with({Rec{"Edges", prop_array('i', static_cast<std::uint32_t>((std::uint64_t{mib} << 20) / 4), z), 1, {}}});
}

// MAX_FBX_ITEMS records holding nothing: a binary FBX 7.4 of 13-byte records, or a text FBX of
// three-byte lines ("a:").
std::string empty_records_fbx(bool binary) {
  const std::size_t n = MAX_FBX_ITEMS;
  if (!binary) {
    std::string out = "; FBX 7.4.0 project file\n";
    out.reserve(out.size() + 3 * n);
    for (std::size_t k = 0; k < n; ++k) out += "a:\n";
    return out;
  }
  std::string out("Kaydara FBX Binary  \0\x1a\0\xe8\x1c\0\0", 27);
  out.resize(27 + 13 * (n + 1), '\0');
  for (std::size_t k = 0; k < n; ++k) {
    const auto end = static_cast<std::uint32_t>(27 + 13 * (k + 1));
    std::memcpy(out.data() + 27 + 13 * k, &end, 4);
  }
  return out;
}

struct Setup {
  Editor ed;
  fs::path tmp = fs::temp_directory_path() / ("corvane_bench_hostile_" + std::to_string(::getpid()));
  fs::path blender;
  Setup() {
    corvane_editor::reset_state();
    corvane_editor::reset_cache_dir();
    fs::create_directories(tmp);
    ed.platform.env["LOCALAPPDATA"] = tmp.string();
    ed.project.dir = tmp / "Proj";
    blender = fs::path(corvane_editor::cache_dir()) / "blender";
    fs::create_directories(blender);
    std::string bin(std::size_t{1} << 20, '\0');
    const float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::uint16_t idx[3] = {0, 1, 2};
    std::memcpy(bin.data(), pos, 36);
    std::memcpy(bin.data() + 36, idx, 6);
    std::ofstream(blender / "tri_mib.bin", std::ios::binary) << bin;
    std::ofstream(blender / "repeated.gltf") << corvane_test::repeated_buffer_gltf(3000, "tri_mib.bin", bin.size());
    std::ofstream(blender / "huge.bin").close();
    fs::resize_file(blender / "huge.bin", 1500000000);  // sparse: nothing written
    std::ofstream(blender / "oversized.gltf") << corvane_test::repeated_buffer_gltf(1, "huge.bin", 44);
  }
  ~Setup() {
    corvane_editor::reset_state();
    corvane_editor::reset_cache_dir();
    fs::remove_all(tmp);
  }
  std::string fbx(std::uint32_t corners) {
    const fs::path f = blender / ("corners" + std::to_string(corners) + ".fbx");
    if (!fs::exists(f)) std::ofstream(f, std::ios::binary) << corners_fbx(corners);
    return f.string();
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// The process's peak resident memory (its high-water mark, VmHWM), in MiB.
double peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Runs the import of `file`, which must be refused; the refusal's text is checked.
void refused(benchmark::State& state, const std::string& file, const char* why) {
  std::ofstream("/proc/self/clear_refs") << "5";
  state.counters["rss_before_MiB"] = peak_rss_mib();
  for (auto _ : state) {
    try {
      corvane_editor::_import_file(file, "Hostile");
      state.SkipWithError("imported");
    } catch (const corvane::Error& e) {
      if (std::string(e.what()).find(why) == std::string::npos) state.SkipWithError(e.what());
    }
  }
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(file));
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}

void RefuseHonestFbx(benchmark::State& state) {
  refused(state, setup().fbx(static_cast<std::uint32_t>(state.range(0))), "corners");
}
BENCHMARK(RefuseHonestFbx)->Arg(MAX_FBX_CORNERS + 3)->Arg(std::uint32_t{1} << 28)->Unit(benchmark::kMillisecond)->UseRealTime();

// Deflate bombs: 1 GiB and 3 GiB of zeros in the vertex array of files of 1 MB and 3 MB, refused by
// what a file of their size may claim (before that by the vertex cap) before anything is inflated.
void RefuseVertexBombFbx(benchmark::State& state) {
  const auto mib = static_cast<std::uint32_t>(state.range(0));
  const fs::path f = setup().blender / ("vertex_bomb" + std::to_string(mib) + ".fbx");
  if (!fs::exists(f)) std::ofstream(f, std::ios::binary) << vertex_bomb_fbx(mib);
  refused(state, f.string(), "its mesh arrays claim more than");
}
BENCHMARK(RefuseVertexBombFbx)->Arg(1024)->Arg(3072)->Unit(benchmark::kMillisecond)->UseRealTime();

// One geometry whose corner list claims MAX_FBX_CORNERS / N corners with a normal and a UV for every
// corner, all zeros at deflate's limit (tests/hostile_files.hpp): the corners all name one vertex
// (N = 1, 2, 8: files of 4.3, 2.2 and 0.55 MB claiming 4.4, 2.2 and 0.55 GB), or 40 million of them
// make triangles of three vertices at one point (1.7 MB). The label is the answer; beside it what was
// inflated and the peak of this case alone (the high-water mark is reset before it).
void answered_with_peak(benchmark::State& state, const fs::path& f) {
  std::ofstream("/proc/self/clear_refs") << "5";
  state.counters["rss_before_MiB"] = peak_rss_mib();
  const std::uint64_t inflated = fbx_bytes_inflated();
  for (auto _ : state) {
    try {
      auto sm = corvane_editor::_import_file(f.string(), "Bomb");
      state.PauseTiming();
      state.SetLabel("imported");
      delete_imported(setup().ed, std::move(sm));
      state.ResumeTiming();
    } catch (const corvane::Error& e) {
      state.SetLabel(std::string(e.what()).substr(0, 100));
    }
  }
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(f));
  state.counters["inflated_bytes"] = static_cast<double>(fbx_bytes_inflated() - inflated) / static_cast<double>(state.iterations());
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
void RefuseCornerBombFbx(benchmark::State& state) {
  const auto part = static_cast<std::uint32_t>(state.range(0));
  const fs::path f = setup().blender / ("corner_bomb" + std::to_string(part) + ".fbx");
  if (!fs::exists(f))
    std::ofstream(f, std::ios::binary) << corvane_test::corner_bomb_fbx(static_cast<std::uint32_t>(MAX_FBX_CORNERS / part), {0}, 1);
  answered_with_peak(state, f);
}
BENCHMARK(RefuseCornerBombFbx)->Arg(8)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
void RefuseCornersAtOnePointFbx(benchmark::State& state) {
  const fs::path f = setup().blender / "corners_at_one_point.fbx";
  if (!fs::exists(f)) std::ofstream(f, std::ios::binary) << corvane_test::corner_bomb_fbx(39999999, {0, 1, ~2}, 3);
  answered_with_peak(state, f);
}
BENCHMARK(RefuseCornersAtOnePointFbx)->Unit(benchmark::kMillisecond)->UseRealTime();
// A triangle, then one polygon of as many corners as the triangle cap lets it have: /0 all at one
// point (it covers nothing: the triangle imports), /1 cycling through the four corners of a dart,
// /2 zigzagging along two diagonal lines a rounding apart (every corner kept: refused by the work of
// cutting it).
void OnePolygonOfTheMostCornersFbx(benchmark::State& state) {
  const auto corners = static_cast<std::uint32_t>(unreal::MAX_IMPORT_INDICES / 3 + 1);
  static const char* const names[] = {"one_point_polygon.fbx", "cycling_polygon.fbx", "two_lines_polygon.fbx"};
  const auto shape = static_cast<std::size_t>(state.range(0));
  const fs::path f = setup().blender / names[shape];
  if (!fs::exists(f))
    std::ofstream(f, std::ios::binary) << (shape == 0   ? corvane_test::one_point_polygon_fbx(corners)
                                           : shape == 1 ? corvane_test::cycling_polygon_fbx(corners)
                                                        : corvane_test::two_lines_polygon_fbx(corners));
  answered_with_peak(state, f);
}
BENCHMARK(OnePolygonOfTheMostCornersFbx)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// An array the import does not read (1 GiB and 4 GiB of zeros as edges, deflated) beside a
// triangle: never inflated, the triangle imported.
void ImportUnusedArrayFbx(benchmark::State& state) {
  Setup& s = setup();
  const auto mib = static_cast<std::uint32_t>(state.range(0));
  const fs::path f = s.blender / ("unused_array" + std::to_string(mib) + ".fbx");
  if (!fs::exists(f)) std::ofstream(f, std::ios::binary) << unused_array_fbx(mib);
  std::ofstream("/proc/self/clear_refs") << "5";
  state.counters["rss_before_MiB"] = peak_rss_mib();
  const std::uint64_t inflated = fbx_bytes_inflated();
  for (auto _ : state) {
    auto sm = corvane_editor::_import_file(f.string(), "Tri");
    state.PauseTiming();
    if (sm->get_num_triangles(0) != 1) state.SkipWithError("wrong mesh");
    delete_imported(s.ed, std::move(sm));
    state.ResumeTiming();
  }
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(f));
  state.counters["inflated_bytes"] = static_cast<double>(fbx_bytes_inflated() - inflated);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(ImportUnusedArrayFbx)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reader's tree of MAX_FBX_ITEMS records that hold nothing, from a binary file (54 MB) and a
// text file (12.6 MB): the file read as the import reads it, its peak beside the peak before.
void ReadEmptyRecordsFbx(benchmark::State& state) {
  const bool binary = state.range(0) == 1;
  const fs::path f = setup().blender / (binary ? "empty_records.fbx" : "empty_records_text.fbx");
  if (!fs::exists(f)) std::ofstream(f, std::ios::binary) << empty_records_fbx(binary);
  std::ofstream("/proc/self/clear_refs") << "5";
  state.counters["rss_before_MiB"] = peak_rss_mib();
  for (auto _ : state) {
    const ReadFile r = read_mesh_file(f.string());
    if (!r.meshes.empty()) state.SkipWithError("a mesh");
  }
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(f));
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(ReadEmptyRecordsFbx)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void RefuseOversizedBuffer(benchmark::State& state) {
  refused(state, (setup().blender / "oversized.gltf").string(), "not the 44");
}
BENCHMARK(RefuseOversizedBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The import of a new mesh, as "mesh" runs it; what it made is deleted outside the timing.
void ImportRepeatedBuffer(benchmark::State& state) {
  Setup& s = setup();
  const std::string f = (s.blender / "repeated.gltf").string();
  for (auto _ : state) {
    auto sm = corvane_editor::_import_file(f, "Tri");
    state.PauseTiming();
    if (sm->get_num_triangles(0) != 1) state.SkipWithError("wrong mesh");
    delete_imported(s.ed, std::move(sm));
    state.ResumeTiming();
  }
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(ImportRepeatedBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

// Times the import as "mesh" runs it of `f`, a grid of n x n quads, with the peak of the import
// alone (the process's high-water mark is reset before it); what it made is deleted outside the
// timing.
void time_grid_import(benchmark::State& state, const fs::path& f, int n) {
  Setup& s = setup();
  std::ofstream("/proc/self/clear_refs") << "5";
  state.counters["rss_before_MiB"] = peak_rss_mib();
  for (auto _ : state) {
    auto sm = corvane_editor::_import_file(f.string(), "Grid");
    state.PauseTiming();
    if (sm->get_num_triangles(0) != 2 * n * n) state.SkipWithError("wrong mesh");
    delete_imported(s.ed, std::move(sm));
    state.ResumeTiming();
  }
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(f));
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}

// A large genuine mesh, exported as FBX once; its import as "mesh" runs it.
void ImportLargeFbx(benchmark::State& state) {
  Setup& s = setup();
  const int n = static_cast<int>(state.range(0));
  const fs::path f = s.blender / ("grid" + std::to_string(n) + ".fbx");
  if (!fs::exists(f)) {
    auto sm = s.ed.create_asset<StaticMesh>("/Game/Bench/Grid");
    sm->set_lod0(grid_lod(n, n, 10000, 200));
    auto task = std::make_shared<AssetExportTask>();
    task->object = sm;
    task->filename = f.string();
    if (!Exporter::run_asset_export_task(task)) state.SkipWithError("export failed");
    s.ed.delete_asset(sm->get_path_name());
  }
  time_grid_import(state, f, n);
}
// The import of the file `f` as "mesh" runs it, each time; a refusal is the label.
void time_import(benchmark::State& state, const fs::path& f, const char* name) {
  Setup& s = setup();
  std::ofstream("/proc/self/clear_refs") << "5";
  for (auto _ : state) {
    try {
      auto sm = corvane_editor::_import_file(f.string(), name);
      state.PauseTiming();
      delete_imported(s.ed, std::move(sm));
      state.ResumeTiming();
    } catch (const corvane::Error& e) {
      state.SetLabel(e.what());
    }
  }
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(f));
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}

// A small honest file at the corner cap: what the cap lets such a file cost.
void ImportHonestFbxAtTheCap(benchmark::State& state) {
  const fs::path f = setup().blender / "honest_at_cap.fbx";
  if (!fs::exists(f)) std::ofstream(f, std::ios::binary) << triangles_fbx(static_cast<std::uint32_t>(MAX_FBX_CORNERS / 3));
  time_import(state, f, "Honest");
}
BENCHMARK(ImportHonestFbxAtTheCap)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(ImportLargeFbx)->Arg(1180)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A hand-made file of some 32 million corners in one geometry: one comb of 25 teeth (102 corners)
// named 313,000 times over, in about a megabyte. Each comb is an honest polygon its own work allows,
// so the file is cut whole: its hold grows with the corners it holds.
void ImportRepeatedCombsFbx(benchmark::State& state) {
  const fs::path f = setup().blender / "repeated_combs.fbx";
  if (!fs::exists(f)) std::ofstream(f, std::ios::binary) << corvane_test::repeated_ngon_fbx(corvane_test::comb_xy(25, 0, 0), 313000);
  time_import(state, f, "Combs");
}
BENCHMARK(ImportRepeatedCombsFbx)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Hand-made files of some 32 million corners on 8,000 vertices: one polygon named 4,000 times over,
// flat and warped, each a megabyte or so. /0 /1 a star of 8,000 corners (radii 2 and 1 m), flat and
// lifted out of its plane (z = 0.1 sin 3t); /2 /3 a sawtooth of 4,000 teeth, flat and rippled 5 cm;
// /4 /5 a comb of 2,000 teeth, flat and rippled 2 cm; /6 the comb flat but for its first corner,
// lifted 2 cm, whose walk in Blender's order takes near three times its share. A warped file holds
// the editor for as long as its flat twin's cut and the walks in Blender's order take: those take
// their polygons' own shares at most, and the file's spare once.
std::vector<double> star_xy(int corners) {
  std::vector<double> xy;
  for (int k = 0; k < corners; ++k) {
    const double a = 2 * 3.14159265358979323846 * k / corners, r = k % 2 ? 1 : 2;
    xy.insert(xy.end(), {r * std::cos(a), r * std::sin(a)});
  }
  return xy;
}
std::vector<double> sawtooth_xy(int teeth) {
  std::vector<double> xy = {0, 0, static_cast<double>(teeth), 0};
  for (int k = teeth; k >= 1; --k) xy.insert(xy.end(), {static_cast<double>(k), 2, k - 1.0, 1});
  return xy;
}
std::array<double, 3> lifted_star(double x, double y) { return {x, y, 0.1 * std::sin(3 * std::atan2(y, x))}; }
std::array<double, 3> rippled_5cm(double x, double y) { return {x, y, 0.05 * std::sin(2 * 3.14159265358979323846 * (x + y) / 7)}; }
std::array<double, 3> rippled_2cm(double x, double y) { return {x, y, 0.02 * std::sin(2 * 3.14159265358979323846 * (x + y))}; }
std::array<double, 3> lifted_corner(double x, double y) {
  const double r = std::hypot(x, y) / 0.1;
  return {x, y, 0.02 * std::exp(-r * r)};
}
void ImportRepeatedWarpedFbx(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const fs::path f = setup().blender / ("repeated_" + std::to_string(shape) + ".fbx");
  if (!fs::exists(f)) {
    const corvane_test::Place3 places[] = {nullptr, lifted_star, nullptr, rippled_5cm, nullptr, rippled_2cm, lifted_corner};
    const std::vector<double> xy = shape < 2 ? star_xy(8000) : shape < 4 ? sawtooth_xy(4000) : corvane_test::comb_xy(2000, 0, 0);
    std::ofstream(f, std::ios::binary) << corvane_test::repeated_ngon_fbx(xy, 4000, places[shape]);
  }
  time_import(state, f, "Repeated");
}
BENCHMARK(ImportRepeatedWarpedFbx)->DenseRange(0, 6)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One grid of n x n quads (2 n^2 triangles) as Blender's FBX exporter lays it out (quads, a normal
// for every corner, UVs by corner through an index, every array deflated: bench/fbx_records.hpp)
// and as a GLB of our exporter, each imported as "mesh" runs it: the FBX road against the GLB road,
// in time and in the peak of the import alone. Run alone for the peak of one case.
void ImportGrid(benchmark::State& state, const char* ext) {
  Setup& s = setup();
  const int n = static_cast<int>(state.range(0));
  const fs::path f = s.blender / ("blender_grid" + std::to_string(n) + ext);
  if (!fs::exists(f)) {
    if (std::string_view(ext) == ".fbx") {
      std::ofstream(f, std::ios::binary) << bench_fbx::blender_grid_fbx(n, n, 10000, 200);
    } else {
      auto sm = s.ed.create_asset<StaticMesh>("/Game/Bench/BlenderGrid");
      sm->set_lod0(grid_lod(n, n, 10000, 200));
      sm->static_materials.push_back({Name("Ground"), s.ed.create_asset<Material>("/Game/Bench/Ground")});
      GLTFExporter::export_to_gltf(sm, f.string(), GLTFExportOptions(), {});
      s.ed.delete_asset(sm->get_path_name());
    }
  }
  time_grid_import(state, f, n);
}
void ImportBlenderFbxGrid(benchmark::State& state) { ImportGrid(state, ".fbx"); }
void ImportGlbGrid(benchmark::State& state) { ImportGrid(state, ".glb"); }
BENCHMARK(ImportBlenderFbxGrid)->Arg(500)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImportGlbGrid)->Arg(500)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Files whose objects are linked many times over (tests/fbx_scenes.hpp), each answered (an error or
// a mesh) as "mesh" runs the import: 30,000 stacks sharing one layer of 30,000 curve nodes, 2,048
// models sharing one geometry skinned by 2,048 bones, one model whose skin is linked 2,000 times
// with 1,000 bones, 4,094 models sharing one geometry of 256 quads. The label is the answer.
namespace linked_often {

void answered(benchmark::State& state, const std::string& name, std::string (*make)()) {
  const fs::path f = setup().blender / name;
  if (!fs::exists(f)) std::ofstream(f, std::ios::binary) << make();
  for (auto _ : state) {
    try {
      auto sm = corvane_editor::_import_file(f.string(), "Linked");
      state.PauseTiming();
      state.SetLabel("ok, " + std::to_string(sm->get_num_triangles(0)) + " triangles");
      const std::string folder = sm->get_path_name().substr(0, sm->get_path_name().rfind('/'));
      sm = {};
      for (const auto& p : EditorAssetLibrary::list_assets(folder, true, false)) setup().ed.delete_asset(p);
      state.ResumeTiming();
    } catch (const corvane::Error& e) {
      state.SetLabel(std::string(e.what()).substr(0, 100));
    }
  }
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(f));
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}

void ImportStacksSharingALayer(benchmark::State& state) {
  answered(state, "stacks_sharing_a_layer.fbx", [] { return corvane_test::stacks_sharing_a_layer_fbx(30000, 30000); });
}
void ImportModelsSharingASkinnedGeometry(benchmark::State& state) {
  answered(state, "models_sharing_a_skinned_geometry.fbx", [] { return corvane_test::shared_skinned_square_fbx(2048, 2048); });
}
void ImportSkinLinkedOften(benchmark::State& state) {
  answered(state, "skin_linked_often.fbx", [] { return corvane_test::shared_skinned_square_fbx(1, 1000, 2000); });
}
void ImportModelsSharingAGeometry(benchmark::State& state) {
  answered(state, "models_sharing_a_geometry.fbx", [] { return corvane_test::shared_square_fbx(4094, 16); });
}
BENCHMARK(ImportStacksSharingALayer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImportModelsSharingASkinnedGeometry)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImportSkinLinkedOften)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImportModelsSharingAGeometry)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace linked_often

BENCHMARK_MAIN();
