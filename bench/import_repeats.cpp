// Cost of a ".gltf" that names one image file from many image entries (1,000, 10,000 and 100,000
// of them, the largest file 3.5 MB), the picture 16 x 16 or 256 x 256 pixels: the link's import
// as "mesh" runs it, from the exchange-file checks and the import copy to the saved mesh and its
// texture. Each picture is decoded once however often it is named, so the time grows with the
// document, not with decodes. Beside it, the peak resident memory of the process so far: for one
// case's own peak, run that case alone (--benchmark_filter=/100000/16/).
// Also a GLB of many materials, each a primitive of its own over one shared triangle, with their
// names all different or all one name: the instances the import makes and their saved values.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <utility>

#include "bench/imported.hpp"
#include "editor_link/assets/import.hpp"
#include "editor_link/link/cache.hpp"
#include "editor_link/link/state.hpp"
#include "headless/asset_query.hpp"
#include "headless/assets.hpp"
#include "headless/editor.hpp"
#include "headless/materials.hpp"
#include "headless/png_write.hpp"

using namespace unreal;
namespace fs = std::filesystem;

namespace {

struct Setup {
  Editor ed;
  fs::path tmp = fs::temp_directory_path() / ("corvane_bench_repeats_" + std::to_string(::getpid()));
  fs::path blender;
  Setup() {
    corvane_editor::reset_state();
    corvane_editor::reset_cache_dir();
    fs::create_directories(tmp);
    ed.platform.env["LOCALAPPDATA"] = tmp.string();
    ed.project.dir = tmp / "Proj";
    blender = fs::path(corvane_editor::cache_dir()) / "blender";
    fs::create_directories(blender);
    // One triangle, and pictures that do not compress to nothing.
    std::string bin(42, '\0');
    const float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::uint16_t idx[3] = {0, 1, 2};
    std::memcpy(bin.data(), pos, 36);
    std::memcpy(bin.data() + 36, idx, 6);
    std::ofstream(blender / "tri.bin", std::ios::binary) << bin;
    for (std::uint32_t side : {16u, 256u}) {
      std::vector<std::uint8_t> px(std::size_t{side} * side * 4);
      for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 9));
      write_png((blender / ("tri" + std::to_string(side) + ".png")).string(), side, side, 4, 8, px.data());
    }
  }
  ~Setup() {
    corvane_editor::reset_state();
    corvane_editor::reset_cache_dir();
    fs::remove_all(tmp);
  }
  // The file of `n` image entries naming the picture of `side` pixels, each with its texture
  // entry, the material using the last.
  std::string file(int n, int side) {
    const fs::path f = blender / ("repeats" + std::to_string(n) + "_" + std::to_string(side) + ".gltf");
    if (fs::exists(f)) return f.string();
    std::string images, textures;
    for (int i = 0; i < n; ++i) {
      images += std::string(i ? "," : "") + R"({"uri":"tri)" + std::to_string(side) + R"(.png"})";
      textures += std::string(i ? "," : "") + R"({"source":)" + std::to_string(i) + "}";
    }
    std::ofstream(f) << R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
                     << R"("meshes":[{"name":"Tri","primitives":[{"attributes":{"POSITION":0},"indices":1,"material":0}]}],)"
                     << R"("materials":[{"name":"Paint","pbrMetallicRoughness":{"baseColorTexture":{"index":)" << n - 1
                     << R"(}}}],"images":[)" << images << R"(],"textures":[)" << textures << "],"
                     << R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
                     << R"({"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}],)"
                     << R"("bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6}],)"
                     << R"("buffers":[{"uri":"tri.bin","byteLength":42}]})";
    return f.string();
  }
  // A GLB of `n` materials named "Paint_<i>", or all "Paint" when `shared`, each with a factor and
  // drawn by a primitive of its own over the one triangle.
  std::string materials_file(int n, bool shared) {
    const fs::path f = blender / ("materials" + std::to_string(n) + (shared ? "_shared" : "") + ".glb");
    if (fs::exists(f)) return f.string();
    std::string mats, prims;
    for (int i = 0; i < n; ++i) {
      const std::string c = i ? "," : "";
      std::string name = "Paint";
      if (!shared) name += '_' + std::to_string(i);
      mats += c + R"({"name":")" + name +
              R"(","pbrMetallicRoughness":{"baseColorFactor":[0.5,0.25,0.125,1.0],"metallicFactor":0.0}})";
      prims += c + R"({"attributes":{"POSITION":0},"indices":1,"material":)" + std::to_string(i) + "}";
    }
    std::string json = R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
                       R"("meshes":[{"name":"Tri","primitives":[)" + prims + R"(]}],"materials":[)" + mats + "],"
                       R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",)"
                       R"("min":[0,0,0],"max":[1,1,0]},{"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}],)"
                       R"("bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6}],)"
                       R"("buffers":[{"byteLength":42}]})";
    while (json.size() % 4) json += ' ';
    std::string bin(48, '\0');
    const float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::uint16_t idx[3] = {0, 1, 2};
    std::memcpy(bin.data(), pos, 36);
    std::memcpy(bin.data() + 36, idx, 6);
    auto u32 = [](std::string& out, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    std::string glb = "glTF";
    u32(glb, 2);
    u32(glb, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    u32(glb, static_cast<std::uint32_t>(json.size()));
    glb += "JSON" + json;
    u32(glb, static_cast<std::uint32_t>(bin.size()));
    glb += std::string("BIN\0", 4) + bin;
    std::ofstream(f, std::ios::binary) << glb;
    return f.string();
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

double peak_rss_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The import of a new mesh, as "mesh" runs it; what it made is deleted outside the timing.
void ImportRepeatedImage(benchmark::State& state) {
  Setup& s = setup();
  const std::string f = s.file(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    auto sm = corvane_editor::_import_file(f, "Tri");
    state.PauseTiming();
    if (sm->get_num_triangles(0) != 1) state.SkipWithError("wrong mesh");
    delete_imported(s.ed, std::move(sm));
    state.ResumeTiming();
  }
  state.counters["references"] = static_cast<double>(state.range(0));
  state.counters["side"] = static_cast<double>(state.range(1));
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(f));
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}

BENCHMARK(ImportRepeatedImage)
    ->ArgsProduct({{1000, 10000, 100000}, {16, 256}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The import of a GLB of N materials, named apart (0) or all one name (1), as "mesh" runs it: the
// instances made, their values put back and each saved.
void ImportManyMaterials(benchmark::State& state) {
  Setup& s = setup();
  // With the glTF plugin's parents the materials become instances whose values the link puts back.
  if (s.ed.find_asset("/InterchangeAssets/gltf/MaterialInstances/MI_Default_Opaque.MI_Default_Opaque").expired())
    add_interchange_gltf_content();
  const std::string f = s.materials_file(static_cast<int>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    auto sm = corvane_editor::_import_file(f, "Tri");
    state.PauseTiming();
    if (sm->static_materials.size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("wrong slots");
    delete_imported(s.ed, std::move(sm));
    state.ResumeTiming();
  }
  state.counters["materials"] = static_cast<double>(state.range(0));
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(f));
}

BENCHMARK(ImportManyMaterials)
    ->ArgsProduct({{400, 1000, 10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same GLB of N materials named apart sent again over the mesh it made: every package of the
// import (N instances and the mesh) saved over the one the last import saved.
void ReimportManyMaterials(benchmark::State& state) {
  Setup& s = setup();
  if (s.ed.find_asset("/InterchangeAssets/gltf/MaterialInstances/MI_Default_Opaque.MI_Default_Opaque").expired())
    add_interchange_gltf_content();
  const std::string f = s.materials_file(static_cast<int>(state.range(0)), false);
  auto sm = corvane_editor::_import_file(f, "Again");
  const std::string path = sm->get_path_name();
  for (auto _ : state) {
    sm = corvane_editor::_import_file(f, "Again", path);
    if (sm->get_path_name() != path) state.SkipWithError("another mesh");
  }
  delete_imported(s.ed, std::move(sm));
  state.counters["materials"] = static_cast<double>(state.range(0));
}

BENCHMARK(ReimportManyMaterials)->Arg(400)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
