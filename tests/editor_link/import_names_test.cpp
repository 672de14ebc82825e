// What Blender's files become through "mesh" where objects or names differ: objects with and
// without a UV map in one file, and materials, images and meshes named in any script, each its own
// asset under a name the link can find again.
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

TEST(ImportAssetNames, LettersOfAnyScriptStayAndNamesThatMeetAreNumbered) {
  const std::pair<std::string, std::string> one[] = {
      // Plain ASCII comes out as it always has.
      {"Old Barrel", "Old_Barrel"},
      {"Paint.001", "Paint_001"},
      {"a-b/c:d", "a_b_c_d"},
      {"", "Asset"},
      // Letters and digits of other scripts stay; every byte of anything else is "_".
      {"青", "青"},
      {"Stoff_é", "Stoff_é"},
      {"Краска 2", "Краска_2"},
      {"٣ألوان", "٣ألوان"},
      {"Glas★", "Glas___"},
      {"e\u0301", "e__"},             // a combining accent is no letter
      {"a\xe9" "b", "a_b"},           // Latin-1, no UTF-8
      {"\xed\xa0\x80", "___"},        // a surrogate
      {"\xe9\x9d", "__"},             // cut short
      {"\xf4\x90\x80\x80", "____"},   // past U+10FFFF
  };
  for (const auto& [name, asset] : one) EXPECT_EQ(unreal::import_asset_name(name), asset) << name;

  // The very same name is one asset; a different one that comes out the same is numbered, never
  // as a name another entry comes out as.
  EXPECT_EQ(unreal::import_asset_names({"Glas★", "Glas✦", "Glas★", "Glas✧", "Glas____2", "青", "赤", "Paint", "Paint"}),
            (std::vector<std::string>{"Glas___", "Glas____3", "Glas___", "Glas____4", "Glas____2", "青", "赤", "Paint",
                                      "Paint"}));
  EXPECT_EQ(unreal::import_asset_names({"A B", "A_B", "A.B"}), (std::vector<std::string>{"A_B", "A_B_2", "A_B_3"}));
}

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

// Blender's materials "Base", "青", "赤", "Stoff_é", "Stoff_è", "Glas★" and "Glas✦" on the sides of
// one prism, each its own colour: through "mesh", as FBX or GLB, each becomes its own asset in its
// own slot, named with every letter it has, and each instance of the GLB takes its own colour
// from the file.
TEST_F(ImportNamesTest, MaterialsNamedInAnyScriptAreEachTheirOwnAsset) {
  const std::vector<std::string> assets = {"Base", "青", "赤", "Stoff_é", "Stoff_è", "Glas___", "Glas____2"};
  for (const std::string file : {"script_names.fbx", "script_names.glb"}) {
    SCOPED_TRACE(file);
    Ref<StaticMesh> sm = send_mesh(file, "Names");
    ASSERT_FALSE(sm.is_none());
    const auto slots = sm->static_materials;
    ASSERT_EQ(slots.size(), assets.size());
    std::set<const unreal::Object*> distinct;
    std::set<std::string> names;
    for (const auto& slot : slots) {
      ASSERT_FALSE(slot.material_interface.expired());
      const std::string name = slot.material_interface->get_name();
      EXPECT_EQ(slot.material_slot_name.to_string(), name);
      names.insert(name);
      distinct.insert(slot.material_interface.get());
      if (file == "script_names.fbx") continue;
      // Blender gave material k the colour ((k + 1) / 8, 0.5, 1 - (k + 1) / 8).
      const double k = static_cast<double>(std::find(assets.begin(), assets.end(), name) - assets.begin());
      auto mi = slot.material_interface.cast<unreal::MaterialInstanceConstant>();
      ASSERT_FALSE(mi.expired()) << name;
      std::optional<unreal::LinearColor> color;
      for (const auto& v : mi->vector_parameter_values)
        if (v.parameter_info.name == "BaseColorFactor") color = v.parameter_value;
      ASSERT_TRUE(color) << name;
      EXPECT_NEAR(color->r, (k + 1) / 8, 1e-6) << name;
      EXPECT_NEAR(color->b, 1 - (k + 1) / 8, 1e-6) << name;
    }
    EXPECT_EQ(names, std::set<std::string>(assets.begin(), assets.end()));
    EXPECT_EQ(distinct.size(), assets.size());
  }
}

// A GLB whose images, materials and meshes are named so that they meet without their letters:
// every image its own texture, bound to its own material, and every mesh its own asset.
TEST_F(ImportNamesTest, ImagesAndMeshesWhoseNamesMeetAreEachTheirOwnAsset) {
  // Two triangles, each its own mesh with its own material, whose base colour is its own picture.
  std::string bin(36 + 6 + 2, '\0');
  const float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::uint16_t idx[3] = {0, 1, 2};
  std::memcpy(bin.data(), pos, 36);
  std::memcpy(bin.data() + 36, idx, 6);
  std::vector<std::size_t> at;
  for (std::uint8_t shade : {40, 200}) {
    const std::vector<std::uint8_t> px(4 * 4, shade);
    const std::vector<std::uint8_t> png = unreal::encode_png(2, 2, 4, 8, px.data());
    at.push_back(bin.size());
    bin.append(png.begin(), png.end());
    while (bin.size() % 4) bin += '\0';
  }
  const std::size_t png_end = bin.size();
  nlohmann::json views = {{{"buffer", 0}, {"byteLength", 36}}, {{"buffer", 0}, {"byteOffset", 36}, {"byteLength", 6}}};
  for (std::size_t i = 0; i < 2; ++i)
    views.push_back({{"buffer", 0}, {"byteOffset", at[i]}, {"byteLength", (i + 1 < at.size() ? at[i + 1] : png_end) - at[i]}});
  auto mesh = [](const char* name, int material) {
    const nlohmann::json prim = {{"attributes", {{"POSITION", 0}}}, {"indices", 1}, {"material", material}};
    return nlohmann::json{{"name", name}, {"primitives", nlohmann::json::array({prim})}};
  };
  auto material = [](const char* name, int texture) {
    return nlohmann::json{{"name", name}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", texture}}}}}};
  };
  auto image = [](const char* name, int view) {
    return nlohmann::json{{"name", name}, {"bufferView", view}, {"mimeType", "image/png"}};
  };
  nlohmann::json doc;
  doc["asset"] = {{"version", "2.0"}};
  doc["scenes"] = nlohmann::json::array({{{"nodes", {0, 1}}}});
  doc["nodes"] = nlohmann::json::array({{{"mesh", 0}}, {{"mesh", 1}, {"translation", {5, 0, 0}}}});
  doc["meshes"] = nlohmann::json::array({mesh("Stein★", 0), mesh("Stein✦", 1)});
  doc["materials"] = nlohmann::json::array({material("Lack★", 0), material("Lack✦", 1)});
  doc["textures"] = nlohmann::json::array({{{"source", 0}}, {{"source", 1}}});
  doc["images"] = nlohmann::json::array({image("Bild★", 2), image("Bild✦", 3)});
  doc["accessors"] = nlohmann::json::array({{{"bufferView", 0}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}},
                                            {{"bufferView", 1}, {"componentType", 5123}, {"count", 3}, {"type", "SCALAR"}}});
  doc["bufferViews"] = views;
  doc["buffers"] = nlohmann::json::array({{{"byteLength", bin.size()}}});
  std::string json = doc.dump();
  while (json.size() % 4) json += ' ';
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  const std::string glb = "glTF" + u32(2) + u32(static_cast<std::uint32_t>(28 + json.size() + bin.size())) +
                          u32(static_cast<std::uint32_t>(json.size())) + "JSON" + json +
                          u32(static_cast<std::uint32_t>(bin.size())) + std::string("BIN\0", 4) + bin;
  Ref<StaticMesh> sm = send_mesh("stones.glb", "Stones", glb);
  ASSERT_FALSE(sm.is_none());
  std::map<std::string, std::string> texture_of;  // mesh -> the texture of its material's base colour
  for (const auto& m : beside(sm)) {
    const auto slot = static_cast<std::size_t>(m->lods.at(0).sections.at(0).material_index);
    auto mi = m->static_materials.at(slot).material_interface.cast<unreal::MaterialInstanceConstant>();
    ASSERT_FALSE(mi.expired());
    for (const auto& t : mi->texture_parameter_values)
      if (t.parameter_info.name == "BaseColorTexture") texture_of[m->get_name() + " " + mi->get_name()] = t.parameter_value->get_name();
  }
  EXPECT_EQ(texture_of, (std::map<std::string, std::string>{{"Stein___ Lack___", "Bild___"}, {"Stein____2 Lack____2", "Bild____2"}}));
  std::set<std::uint8_t> shades;
  for (const char* t : {"Bild___", "Bild____2"}) {
    auto tex = unreal::load_asset("/Game/Tremsel/Stones/Textures/" + std::string(t)).cast<unreal::Texture2D>();
    ASSERT_FALSE(tex.expired()) << t;
    shades.insert(tex->rgba.at(0));
  }
  EXPECT_EQ(shades, (std::set<std::uint8_t>{40, 200}));
}

}  // namespace
}  // namespace link_test
