/*
 * Checks the foliage helper library's landscape grass functions against a headless editor: the
 * signature that sums up grass components, the binary export of instance rows relative to a frame,
 * the nearest-instance cap and radius filter, the handling of unwritable files, and regrowing
 * grass from a landscape material's grass output. The fixture spawns an offset, rotated landscape
 * and makes a temporary folder for each process. Its helpers make grass types, enter grass
 * components in the landscape's grass cache and decode exported files. Each exported row is ten
 * little-endian floats (translation, rotation quaternion, then scale), so a row is 40 bytes.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CorvaneFoliageLibrary.h"
#include "headless/editor.hpp"
#include "headless/grass.hpp"
#include "headless/materials.hpp"
#include "headless/world.hpp"

namespace {

namespace fs = std::filesystem;
using unreal::GrassInstancedStaticMeshComponent;
using unreal::Landscape;
using unreal::LandscapeGrassType;
using unreal::Quat;
using unreal::Ref;
using unreal::Rotator;
using unreal::Transform;
using unreal::Vector;
using Lib = UCorvaneFoliageLibrary;

// Each test gets a fresh editor and level; members initialise in declaration order, so `w` exists
// before `land` is spawned into it.
struct Grass : ::testing::Test {
  unreal::Editor ed;
  unreal::World& w = ed.open_level("/Game/Maps/Grass");
  Ref<Landscape> land = w.spawn<Landscape>(Transform(Vector(500, -200, 30), Rotator(0, 30, 0)), "Landscape");
  // The process id keeps test processes running at the same time from sharing a folder; the
  // destructor removes it along with every file exported into it.
  fs::path dir = fs::temp_directory_path() / ("corvane_grass_" + std::to_string(::getpid()));

  Grass() { fs::create_directories(dir); }
  ~Grass() override { fs::remove_all(dir); }

  Ref<unreal::StaticMesh> mesh(const std::string& package) { return ed.create_asset<unreal::StaticMesh>(package); }
  // Each variety gets its own mesh asset named after the type's package plus _Mesh and its index,
  // e.g. /Game/Grass/GT_B_Mesh0, so a group's mesh shows which variety it came from.
  Ref<LandscapeGrassType> type(const std::string& package, int varieties, double density = 4.0) {
    auto gt = ed.create_asset<LandscapeGrassType>(package);
    for (int v = 0; v < varieties; ++v) {
      unreal::GrassVariety var;
      var.grass_mesh = mesh(package + "_Mesh" + std::to_string(v));
      var.grass_density = density;
      gt->grass_varieties.push_back(var);
    }
    return gt;
  }
  // A grass component of `land` with these world instances, entered in its grass cache.
  Ref<GrassInstancedStaticMeshComponent> grown(const Ref<LandscapeGrassType>& gt, int variety,
                                               const std::vector<Transform>& world, int base_x = 0) {
    // Every call adds its own landscape component; `base_x` keeps their positions and the grass
    // component names apart, e.g. base_x 1 with variety 0 gives Grass1_0.
    auto lc = land->add_landscape_component(unreal::Box{{0, 0, 0}, {100, 100, 0}}, base_x, 0);
    auto c = land->add_component<GrassInstancedStaticMeshComponent>("Grass" + std::to_string(base_x) + "_" +
                                                                    std::to_string(variety));
    c->instance_data.emplace();
    c->instance_data->instance_to_world = world;
    // The cache entry is what the library walks: it ties the grass component to its landscape
    // component, grass type and variety, and tests can mark it pending.
    unreal::GrassCacheEntry e;
    e.component = c;
    e.landscape_component = lc;
    e.grass_type = gt;
    e.variety = variety;
    unreal::grass_cache_of(*land).entries.push_back(e);
    return c;
  }
  std::vector<float> read_rows(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Integer division drops a trailing partial float.
    std::vector<float> out(bytes.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
      std::uint32_t bits = 0;
      // Bytes are put together low byte first, so reading the file does not depend on the host's
      // byte order.
      for (int b = 0; b < 4; ++b) bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i * 4 + b])) << (8 * b);
      std::memcpy(&out[i], &bits, 4);
    }
    return out;
  }
};

// Only yaw is set, so rotations can be compared through the rotator's yaw alone; scale is uniform.
Transform grass_at(double x, double y = 0, double z = 0, double yaw = 0, double s = 1) {
  return Transform(Vector(x, y, z), Rotator(0, yaw, 0), Vector(s, s, s));
}

TEST_F(Grass, SignatureCountsComponentsAndBuildingOnes) {
  EXPECT_EQ(Lib::GetLandscapeGrassSignature(land), "");
  EXPECT_EQ(Lib::GetLandscapeGrassSignature({}), "");
  auto gt = type("/Game/Grass/GT_Fern", 1);
  auto a = grown(gt, 0, {grass_at(1), grass_at(2), grass_at(3)});
  auto b = grown(gt, 0, {grass_at(4), grass_at(5)}, 1);
  // Object index and serial number go into each component's record, so fixed values keep the
  // expected CRC the same from run to run.
  a->object_index = 7, a->serial_number = 9;
  b->object_index = 8, b->serial_number = 9;
  // b counts as building: its record ends in 0, where ready a ends in 1.
  b->not_ready = true;
  // CRC-32 of the records <7,9,3,1> and <8,9,2,0> (little-endian int32s), combined by XOR.
  EXPECT_EQ(Lib::GetLandscapeGrassSignature(land), "2:1:fafc00c1");
  // A part of the same landscape counts; the order the entries are met in does not matter.
  std::swap(unreal::grass_cache_of(*land).entries[0], unreal::grass_cache_of(*land).entries[1]);
  // Swapping the entries changes nothing, because XOR gives the same result in any order.
  EXPECT_EQ(Lib::GetLandscapeGrassSignature(land), "2:1:fafc00c1");
  // A removed component is no longer counted; the one left is still building.
  unreal::grass_cache_of(*land).entries[1].component = {};
  // After the swap, entries[1] is a's entry, so clearing it leaves only b; b's own flag is
  // cleared, yet pending on its cache entry still counts it as building.
  b->not_ready = false;
  unreal::grass_cache_of(*land).entries[0].pending = true;
  char expect[32];
  // XOR with zero shows that one record alone gives its own CRC.
  std::snprintf(expect, sizeof expect, "1:1:%08x", 0x4024e9f6u ^ 0u);  // <8,9,2,0>
  EXPECT_EQ(Lib::GetLandscapeGrassSignature(land), expect);
}

TEST_F(Grass, ExportRowsReadBackToTheInstancesInTheirOrder) {
  // Two types whose paths differ only in letter case order; "gt_a" has two varieties.
  auto b = type("/Game/Grass/GT_B", 1);
  // Compared byte by byte, uppercase GT_B would sort first; the expectations below put gt_a's
  // groups first with varieties ascending, so the order is not a plain byte comparison.
  auto a = type("/Game/Grass/gt_a", 2);
  const std::vector<Transform> b0{grass_at(100, 10, 5, 30, 1.5)}, a1{grass_at(-50, 20, 0, 90), grass_at(60, 0, 7)},
      a0{grass_at(0, 0, 0), grass_at(10, 20, 30, 45, 0.75)};
  grown(b, 0, b0);
  grown(a, 1, a1);
  // Added before the ready variety-0 component at base_x 1, yet its instance at x 999 shows up in
  // no row and in no Generated count.
  auto built = grown(a, 0, {grass_at(999)}, 2);
  built->not_ready = true;  // still building: left out, not even counted as generated
  grown(a, 0, a0, 1);

  const Transform frame(Vector(500, -200, 30), Rotator(0, 30, 0));
  const fs::path file = dir / "g.bin";
  // Radius 0 and cap 0 leave every ready instance in the export, as the five rows below show.
  const auto groups = Lib::ExportLandscapeGrass(land, file.string(), frame, Vector(), 0.0, 0);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].GrassType.get(), a.get());
  EXPECT_EQ(groups[0].Variety, 0);
  EXPECT_EQ(groups[1].Variety, 1);
  EXPECT_EQ(groups[2].GrassType.get(), b.get());
  EXPECT_EQ(groups[2].Mesh.get(), b->grass_varieties[0].grass_mesh.get());
  // Groups sit back to back in the file: First is the running sum of earlier counts, e.g. b starts
  // at 2 + 2 = 4.
  const int firsts[] = {0, 2, 4}, counts[] = {2, 2, 1};
  for (int g = 0; g < 3; ++g) {
    EXPECT_EQ(groups[g].First, firsts[g]);
    EXPECT_EQ(groups[g].Count, counts[g]);
    EXPECT_EQ(groups[g].Generated, counts[g]);
  }
  const std::vector<float> rows = read_rows(file);
  ASSERT_EQ(rows.size(), 5u * 10);
  const std::vector<Transform> expected{a0[0], a0[1], a1[0], a1[1], b0[0]};
  for (std::size_t r = 0; r < expected.size(); ++r) {
    const float* f = &rows[r * 10];
    // Rows are stored relative to `frame`; composing with it gives world transforms back, checked
    // against the original instances in group order.
    const Transform rel(Vector(f[0], f[1], f[2]), Quat(f[3], f[4], f[5], f[6]), Vector(f[7], f[8], f[9]));
    const Transform back = rel * frame;
    EXPECT_NEAR(back.translation.x, expected[r].translation.x, 1e-3) << r;
    EXPECT_NEAR(back.translation.y, expected[r].translation.y, 1e-3) << r;
    EXPECT_NEAR(back.translation.z, expected[r].translation.z, 1e-3) << r;
    EXPECT_NEAR(back.rotator().yaw, expected[r].rotator().yaw, 1e-3) << r;
    EXPECT_NEAR(back.scale3d.x, expected[r].scale3d.x, 1e-6) << r;
  }
  // Each group signature is the count and the CRC-32 of its own rows.
  for (const auto& g : groups) {
    // A group's bytes start at row First, ten floats each, and span Count × 40 bytes.
    const auto* p = reinterpret_cast<const Bytef*>(&rows[static_cast<std::size_t>(g.First) * 10]);
    char sig[32];
    std::snprintf(sig, sizeof sig, "%d:%08lx", g.Count, ::crc32(0, p, static_cast<uInt>(g.Count * 40)));
    EXPECT_EQ(g.Signature, sig);
  }
  // The same grass exported again gives the same bytes and signatures.
  const auto again = Lib::ExportLandscapeGrass(land, (dir / "h.bin").string(), frame, Vector(), 0.0, 0);
  // Exporting the same grass again gives identical floats and signatures.
  EXPECT_EQ(read_rows(dir / "h.bin"), rows);
  EXPECT_EQ(again[1].Signature, groups[1].Signature);
}

TEST_F(Grass, LimitKeepsTheNearestWithEarlierTiesWinning) {
  auto gt = type("/Game/Grass/GT", 1);
  // Distances 2, 1, 2, 3, 2 from the centre (squared 4, 1, 4, 9, 4).
  grown(gt, 0, {grass_at(2), grass_at(-1), grass_at(0, 2), grass_at(0, 0, 3), grass_at(0, -2)});
  const fs::path file = dir / "g.bin";
  // Cap 3 around the origin with an identity frame; distance is measured in 3D, since the instance
  // at z 3 ranks farthest.
  const auto groups = Lib::ExportLandscapeGrass(land, file.string(), Transform(), Vector(), 0.0, 3);
  ASSERT_EQ(groups.size(), 1u);
  // The cap keeps distance 1 (index 1) and the first two of the three distance-2 ties (indices 0
  // and 2); Generated still reports all five.
  EXPECT_EQ(groups[0].Count, 3);
  EXPECT_EQ(groups[0].Generated, 5);
  const auto rows = read_rows(file);
  ASSERT_EQ(rows.size(), 30u);
  // Kept rows stay in their original order, not sorted by distance: float 0 is index 0's x, float
  // 10 is index 1's x, float 21 is index 2's y.
  EXPECT_EQ(rows[0], 2.0f);   // candidate 1
  EXPECT_EQ(rows[10], -1.0f);  // candidate 2
  EXPECT_EQ(rows[21], 2.0f);   // candidate 3 (y)
}

TEST_F(Grass, NoRowsNoFileAndUnwritableFiles) {
  auto gt = type("/Game/Grass/GT", 1);
  grown(gt, 0, {grass_at(0), grass_at(10)});
  const fs::path file = dir / "keep.bin";
  std::ofstream(file) << "old";
  // Radius 500 around a far centre: the group is returned empty and the old file stays.
  auto groups = Lib::ExportLandscapeGrass(land, file.string(), Transform(), Vector(1e6, 0, 0), 500.0, 0);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].Count, 0);
  // Generated still counts both filtered-out instances, and the empty group's signature is count 0
  // with the zero CRC of no bytes.
  EXPECT_EQ(groups[0].Generated, 2);
  EXPECT_EQ(groups[0].Signature, "0:00000000");
  // Three bytes means the old file was neither truncated nor rewritten when no row passed.
  EXPECT_EQ(fs::file_size(file), 3u);

  const std::string bad = (dir / "missing" / "g.bin").string();
  // A folder that doesn't exist makes the write fail: no groups come back, and one warning is
  // logged under LogTemp.
  EXPECT_TRUE(Lib::ExportLandscapeGrass(land, bad, Transform(), Vector(), 0.0, 0).empty());
  const auto& last = ed.output_log.lines().back();
  EXPECT_EQ(last.text, "Corvane: could not write the grass file " + bad);
  EXPECT_EQ(last.category, "LogTemp");
  EXPECT_EQ(last.verbosity, unreal::Verbosity::Warning);
  // A null landscape also gives an empty result.
  EXPECT_TRUE(Lib::ExportLandscapeGrass({}, file.string(), Transform(), Vector(), 0.0, 0).empty());
}

TEST_F(Grass, RegenerationGrowsWhatTheMaterialAsksFor) {
  // Identity actor transform, so component bounds match world space for the height check at the
  // end.
  land->set_actor_transform(Transform());
  land->add_landscape_component(unreal::Box{{0, 0, 0}, {1000, 1000, 50}}, 0, 0);
  land->add_landscape_component(unreal::Box{{1000, 0, 0}, {2000, 1000, 50}}, 8, 0);
  auto m = ed.create_asset<unreal::Material>("/Game/M_Land");
  land->landscape_material = m;
  // A constant expression serves as the weight input for the grass output set below.
  auto weight = unreal::MaterialEditingLibrary::create_material_expression(
      m, unreal::material_expression_class("MaterialExpressionConstant"), 0, 0);
  auto gt = type("/Game/Grass/GT", 2, 10.0);
  // A null landscape grows nothing.
  EXPECT_EQ(Lib::RegenerateLandscapeGrass({}, {}, false), 0);
  // No grass output yet: the maps are built, nothing grows.
  EXPECT_EQ(Lib::RegenerateLandscapeGrass(land, {}, false), 0);
  ASSERT_TRUE(Lib::SetLandscapeGrassOutput(m, "Fern", gt, weight));
  EXPECT_EQ(Lib::RegenerateLandscapeGrass(land, {}, false), 4);  // 2 components x 2 varieties
  const std::string sig = Lib::GetLandscapeGrassSignature(land);
  // "4:0:" reads as four components, none building.
  EXPECT_EQ(sig.substr(0, 4), "4:0:");
  // Regenerating without a flush keeps what is there; a flush grows it anew.
  EXPECT_EQ(Lib::RegenerateLandscapeGrass(land, {}, false), 4);
  EXPECT_EQ(Lib::GetLandscapeGrassSignature(land), sig);
  EXPECT_EQ(Lib::RegenerateLandscapeGrass(land, {}, true), 4);
  EXPECT_NE(Lib::GetLandscapeGrassSignature(land), sig);
  // Around a camera far from the second component, only the first grows.
  EXPECT_EQ(Lib::RegenerateLandscapeGrass(land, {Vector(-19500, 500, 0)}, true), 2);

  // 10 instances per 100 m2 on a 100 m2 component, standing on its surface.
  const auto groups = Lib::ExportLandscapeGrass(land, (dir / "g.bin").string(), Transform(), Vector(), 0.0, 0);
  ASSERT_EQ(groups.size(), 2u);
  // Only the first component's two varieties remain after the last regrowth, hence two groups.
  EXPECT_EQ(groups[0].Count, 10);
  const auto rows = read_rows(dir / "g.bin");
  const unreal::Box box = land->get_components<unreal::LandscapeComponent>()[0]->local_bounds().transformed(
      land->get_components<unreal::LandscapeComponent>()[0]->get_world_transform());
  // Float 2 of each row is z: every instance stands on the component's top, max z 50.
  for (std::size_t r = 0; r < rows.size() / 10; ++r) EXPECT_NEAR(rows[r * 10 + 2], box.max.z, 1e-3);
}

}  // namespace
