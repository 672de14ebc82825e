// What Blender's files become through "mesh" where their objects differ: objects with and without
// a UV map in one file.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets_fixture.hpp"
#include "headless/import_task.hpp"
#include "headless/materials.hpp"
#include "headless/mesh_read.hpp"
#include "headless/png_write.hpp"
#include "headless/textures.hpp"

namespace link_test {
namespace {

namespace fs = std::filesystem;
using unreal::Ref;
using unreal::StaticMesh;

const fs::path BLENDER_FILES = fs::path(CORVANE_SOURCE_DIR) / "tests" / "data" / "blender-4.5-files";

class ImportNamesTest : public AssetsTest {
 protected:
  void SetUp() override {
    AssetsTest::SetUp();
    unreal::add_interchange_gltf_content();  // the parents of glTF materials' instances
  }
  // The file `file` of Blender's files (or `bytes`, when given), sent through "mesh" as `name`: the
  // mesh it became.
  Ref<StaticMesh> send_mesh(const std::string& file, const std::string& name, const std::string& bytes = "") {
    Client& c = blender ? *blender : link();
    const fs::path dir = fs::path(cache_dir()) / "blender";
    fs::create_directories(dir);
    if (bytes.empty()) fs::copy_file(BLENDER_FILES / file, dir / file, fs::copy_options::overwrite_existing);
    else std::ofstream(dir / file, std::ios::binary) << bytes;
    c.send(Json{{"t", "mesh"}, {"file", (dir / file).string()}, {"name", name}, {"req", 1}});
    const auto done = await("mesh_done");
    if (!done || !done->contains("asset")) {
      ADD_FAILURE() << (done ? done->dump() : "no answer");
      return {};
    }
    return unreal::load_asset((*done)["asset"].get<std::string>()).cast<StaticMesh>();
  }
  // The static meshes in the folder of `sm`.
  static std::vector<Ref<StaticMesh>> beside(const Ref<StaticMesh>& sm) {
    const std::string p = sm->get_path_name();
    std::vector<Ref<StaticMesh>> out;
    for (const auto& a : unreal::EditorAssetLibrary::list_assets(p.substr(0, p.rfind('/')), false, false))
      if (auto m = unreal::load_asset(a).cast<StaticMesh>(); !m.expired()) out.push_back(m);
    return out;
  }
};

// A triangle corner: its position and UV. A mesh without UVs has its corners at (0, 0), as the
// editor reads it.
using Corner = std::array<double, 5>;
std::vector<Corner> corners_of(const unreal::MeshLod& lod) {
  std::vector<Corner> out;
  for (const auto& sec : lod.sections)
    for (std::uint32_t i : sec.indices) {
      const auto uv = lod.uvs.empty() ? std::array<float, 2>{} : lod.uvs[i];
      out.push_back({lod.positions[i].x, lod.positions[i].y, lod.positions[i].z, uv[0], uv[1]});
    }
  return out;
}

bool same_corners(const std::vector<Corner>& a, const std::vector<Corner>& b) {
  auto within = [](const std::vector<Corner>& x, const std::vector<Corner>& y) {
    return std::all_of(x.begin(), x.end(), [&](const Corner& p) {
      return std::any_of(y.begin(), y.end(), [&](const Corner& q) {
        for (int i = 0; i < 5; ++i)
          if (std::abs(p[i] - q[i]) > 1e-3) return false;
        return true;
      });
    });
  };
  return a.size() == b.size() && within(a, b) && within(b, a);
}

// Blender's cubes "Mapped" (its UV map) and "Bare" (none) in one file: the FBX import joins them
// into one mesh, the GLB import keeps one mesh each. Either way the mapped cube's UVs arrive as
// Blender wrote them, and the bare cube's corners sit at (0, 0), as the editor's own join leaves them.
TEST_F(ImportNamesTest, AnObjectWithoutAUvMapLeavesTheOthersTheirs) {
  const unreal::ReadFile glb = unreal::read_mesh_file((BLENDER_FILES / "one_unmapped.glb").string());
  std::vector<Corner> mapped;
  for (const auto& m : glb.meshes)
    if (m.name == "Mapped") mapped = corners_of(m.lod);
  std::set<std::array<double, 2>> blender_uvs;
  for (const Corner& c : mapped) blender_uvs.insert({c[3], c[4]});
  ASSERT_GE(blender_uvs.size(), 4u);  // Blender's unwrapped cube, not one point

  for (const std::string file : {"one_unmapped.fbx", "one_unmapped.glb"}) {
    SCOPED_TRACE(file);
    Ref<StaticMesh> sm = send_mesh(file, "Pair");
    ASSERT_FALSE(sm.is_none());
    const std::vector<Ref<StaticMesh>> meshes = beside(sm);
    EXPECT_EQ(meshes.size(), file == "one_unmapped.fbx" ? 1u : 2u);
    // "Mapped" lies at x -150..-50 cm, "Bare" at 50..150.
    std::vector<Corner> left, right;
    for (const auto& m : meshes)
      for (const Corner& c : corners_of(m->lods.at(0))) (c[0] < 0 ? left : right).push_back(c);
    EXPECT_TRUE(same_corners(left, mapped));
    EXPECT_EQ(right.size(), 36u);
    for (const Corner& c : right) EXPECT_TRUE(c[3] == 0 && c[4] == 0) << c[3] << ", " << c[4];
  }

  // One glTF mesh of a primitive with UVs and one without: the same.
  std::string bin(2 * 36 + 24 + 12, '\0');
  const float pos[18] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0, 3, 0, 0, 2, 1, 0}, uv[6] = {0.25f, 0.5f, 1, 0.5f, 0.25f, 1};
  const std::uint16_t idx[6] = {0, 1, 2, 0, 1, 2};
  std::memcpy(bin.data(), pos, 72);
  std::memcpy(bin.data() + 72, uv, 24);
  std::memcpy(bin.data() + 96, idx, 12);
  auto view = [](int offset, int length) { return nlohmann::json{{"buffer", 0}, {"byteOffset", offset}, {"byteLength", length}}; };
  auto accessor = [](int view, int type, const char* kind) {
    return nlohmann::json{{"bufferView", view}, {"componentType", type}, {"count", 3}, {"type", kind}};
  };
  const nlohmann::json doc = {
      {"asset", {{"version", "2.0"}}},
      {"scenes", {{{"nodes", {0}}}}},
      {"nodes", {{{"mesh", 0}}}},
      {"meshes", {{{"name", "Two"},
                   {"primitives", {{{"attributes", {{"POSITION", 1}}}, {"indices", 4}},
                                   {{"attributes", {{"POSITION", 0}, {"TEXCOORD_0", 2}}}, {"indices", 3}}}}}}},
      {"accessors", {accessor(0, 5126, "VEC3"), accessor(1, 5126, "VEC3"), accessor(2, 5126, "VEC2"),
                     accessor(3, 5123, "SCALAR"), accessor(4, 5123, "SCALAR")}},
      {"bufferViews", {view(0, 36), view(36, 36), view(72, 24), view(96, 6), view(102, 6)}},
      {"buffers", {{{"byteLength", bin.size()}}}},
  };
  std::string json = doc.dump();
  while (json.size() % 4) json += ' ';
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  const std::string glb_file = "glTF" + u32(2) + u32(static_cast<std::uint32_t>(28 + json.size() + bin.size())) +
                               u32(static_cast<std::uint32_t>(json.size())) + "JSON" + json +
                               u32(static_cast<std::uint32_t>(bin.size())) + std::string("BIN\0", 4) + bin;
  const unreal::MeshLod two = send_mesh("two_parts.glb", "Two", glb_file)->lods.at(0);
  std::set<std::array<double, 2>> bare, with_map;
  for (const Corner& c : corners_of(two)) (c[0] >= 2 * 100 - 1e-3 ? bare : with_map).insert({c[3], c[4]});
  EXPECT_EQ(bare, (std::set<std::array<double, 2>>{{0, 0}}));
  EXPECT_EQ(with_map, (std::set<std::array<double, 2>>{{0.25, 0.5}, {1, 0.5}, {0.25, 1}}));
}

}  // namespace
}  // namespace link_test
