// Asset records: package stamps, content keys, the cache and the link's collision setting.
#include <filesystem>

#include "common/digests.hpp"
#include "editor_link/assets/asset_records.hpp"
#include "headless/asset_query.hpp"
#include "headless/packages.hpp"
#include "scan_fixture.hpp"

namespace link_test {
namespace {

using unreal::EditorAssetLibrary;

// Tests the records built for assets: each holds the path, bounds, a stamp and a 12-hex content
// key hashed from "path|stamp|bmin|bmax|rev@run". Records are cached in state().assets and reused
// while the stamp is unchanged; erasing an entry after an asset_rev change rebuilds it. The stamp
// is "engine" for unsaved or engine content, otherwise a value ending in "_" plus the package
// file's size. The collision setting read from COLL_TAG appears for meshes under /Game/Tremsel; a
// mesh under /Game/Props gets none even with the tag.
TEST_F(ScanTest, ContentKeyFromPathStampBoundsAndRevision) {
  auto sm = ed.create_asset<unreal::StaticMesh>("/Game/Props/SM_Crate");
  sm->bounds = {{-12.5, -12.5, -0.0}, {12.5, 12.5, 40.0}};
  // Revision 2 for this path shows up in the hashed text as "2@" followed by the editor run.
  state().asset_rev = std::map<std::string, long long>{{"/Game/Props/SM_Crate.SM_Crate", 2}};
  Json rec = _asset_entry("/Game/Props/SM_Crate.SM_Crate");
  // The revision with the run that counted it: the next run counts from 0 again.
  const std::string text = "/Game/Props/SM_Crate.SM_Crate|engine|[-12.5, -12.5, 0.0]|[12.5, 12.5, 40.0]|2@" + editor_run();
  EXPECT_EQ(rec, (Json{{"path", "/Game/Props/SM_Crate.SM_Crate"},
                       {"bmin", {-12.5, -12.5, 0.0}},
                       {"bmax", {12.5, 12.5, 40.0}},
                       {"key", corvane::md5_hex(text).substr(0, 12)},
                       {"stamp", "engine"}}));
  // The bound given as -0.0 comes back as positive 0.0, so the encoded record never prints "-0.0".
  EXPECT_FALSE(std::signbit(rec["bmin"][2].get<double>()));
  EXPECT_EQ(corvane::encode(rec).find("-0.0"), std::string::npos);
}

TEST_F(ScanTest, StampsFollowThePackageFile) {
  auto sm = ed.create_asset<unreal::StaticMesh>("/Game/Props/Rock");
  const std::string p = "/Game/Props/Rock.Rock";
  Json first = _asset_entry(p);
  EXPECT_EQ(first["stamp"], "engine");  // never saved

  ASSERT_TRUE(EditorAssetLibrary::save_asset(p));
  const auto file = unreal::package_file_of(p);
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(_package_file(p), std::filesystem::absolute(file).lexically_normal().generic_string());
  // Backdating the file an hour means the later save gets a different write time even if its size
  // is unchanged.
  const auto t = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(file, t);
  std::string stamp = _file_stamp(p);
  // Everything after the first "_" in the stamp is the file size in bytes.
  EXPECT_EQ(stamp.substr(stamp.find('_') + 1), std::to_string(std::filesystem::file_size(file)));
  Json saved = _asset_entry(p);
  EXPECT_EQ(saved["stamp"], stamp);
  EXPECT_NE(saved["key"], first["key"]);

  // Saved again: a new stamp, so a new key.
  ASSERT_TRUE(EditorAssetLibrary::save_loaded_asset(sm, false));
  Json resaved = _asset_entry(p);
  EXPECT_NE(resaved["stamp"], saved["stamp"]);
  EXPECT_NE(resaved["key"], saved["key"]);
  saved = resaved;

  // Unchanged file: the cached record is used, even for a mesh changed in memory...
  sm->bounds = {{0, 0, 0}, {1, 1, 1}};
  // The stamp is unchanged, so the cached record comes back with its old bounds and key.
  EXPECT_EQ(_asset_entry(p), saved);
  // ...until a revision bump drops the entry.
  if (!state().asset_rev) state().asset_rev.emplace();
  (*state().asset_rev)[p] = 1;
  state().assets->erase(p);
  // Rebuilt with revision 1 and the in-memory bounds, giving a bmax of 1, 1, 1 and a new key.
  Json bumped = _asset_entry(p);
  EXPECT_NE(bumped["key"], saved["key"]);
  EXPECT_EQ(bumped["bmax"], Json::array({1.0, 1.0, 1.0}));

  // Case matters in "/Game/"; engine content never has a package file.
  EXPECT_FALSE(_package_file("/game/Props/Rock.Rock"));
  EXPECT_EQ(_file_stamp("/Engine/BasicShapes/Cube.Cube"), "engine");
}

TEST_F(ScanTest, MissingAssetsGetTheMissingRecordAndStayCached) {
  const std::string p = "/Engine/Gone/Thing.Thing";
  Json rec = _asset_entry(p);
  // A missing asset gets a 100-unit box standing on z = 0 and the key "missing".
  EXPECT_EQ(rec, (Json{{"path", p}, {"bmin", {-50, -50, 0}}, {"bmax", {50, 50, 100}}, {"key", "missing"}, {"stamp", "engine"}}));
  ed.create_asset<unreal::StaticMesh>("/Engine/Gone/Thing");
  // Creating the asset afterwards changes nothing, since the missing record stays cached.
  EXPECT_EQ(_asset_entry(p)["key"], "missing");
}

TEST_F(ScanTest, CollisionSettingOnlyForTheLinksOwnMeshes) {
  auto own = ed.create_asset<unreal::StaticMesh>("/Game/Tremsel/Crate/Crate");
  auto other = ed.create_asset<unreal::StaticMesh>("/Game/Props/Crate");
  auto bare = ed.create_asset<unreal::StaticMesh>("/Game/Tremsel/Bare/Bare");
  EditorAssetLibrary::set_metadata_tag(own, COLL_TAG, "{\"sac\": false, \"shape\": \"hull\", \"x\": 1}");
  EditorAssetLibrary::set_metadata_tag(other, COLL_TAG, "{\"sac\": false, \"shape\": \"BOX\"}");
  Json rec = _asset_entry(own->get_path_name());
  EXPECT_EQ(rec["coll"], (Json{{"sac", false}, {"shape", "hull"}, {"x", 1}}));
  EXPECT_FALSE(_asset_entry(other->get_path_name()).contains("coll"));
  EXPECT_FALSE(_asset_entry(bare->get_path_name()).contains("coll"));
  // A tag that is not a JSON object, or that cannot be parsed, reads as an empty object.
  for (const char* tag : {"[1]", "3", "{broken", ""}) {
    EditorAssetLibrary::set_metadata_tag(own, COLL_TAG, tag);
    EXPECT_EQ(_coll_of(own), Json::object()) << tag;
  }
}

}  // namespace
}  // namespace link_test
