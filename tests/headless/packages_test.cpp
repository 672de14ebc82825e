// Packages saved into the project's content folder reach their names whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "headless/asset_query.hpp"
#include "headless/assets.hpp"
#include "headless/editor.hpp"
#include "headless/held_files.hpp"
#include "headless/packages.hpp"

using namespace unreal;
namespace fs = std::filesystem;

namespace {

std::string text_of(const fs::path& f) {
  std::ifstream in(f, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An editor whose project folder is its own, removed after, with no failure switched on then.
class PackagesTest : public ::testing::Test {
 protected:
  PackagesTest() {
    ed.project.dir = fs::temp_directory_path() / ("corvane_packages_" + std::to_string(::getpid()));
    fs::remove_all(ed.project.dir);
  }
  ~PackagesTest() override {
    set_file_fault({});
    fs::remove_all(ed.project.dir);
  }
  // The switch fails `op` on the part file of `file` with `ec`.
  static void fail_at(std::string op, const fs::path& file, std::error_code ec) {
    set_file_fault([op, part = file.string() + ".part", ec](std::string_view o, const std::string& path) {
      return o == op && path == part ? ec : std::error_code();
    });
  }
  // Everything in the content folder: each file with its bytes, each folder with "/".
  std::map<std::string, std::string> content() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(ed.project.content_dir()))
      out[e.path().string()] = e.is_directory() ? "/" : text_of(e.path());
    return out;
  }
  Editor ed;
};

// A save of a package written before that is cut short at each step of the write (the part file
// made, written, renamed into place) leaves the old package as it was and nothing beside it; the
// save after it leaves the new one.
TEST_F(PackagesTest, ASaveCutShortLeavesTheOldPackageWhole) {
  auto sm = ed.create_asset<StaticMesh>("/Game/Props/Crate");
  sm->static_materials.push_back({"Body", {}});
  ASSERT_TRUE(EditorAssetLibrary::save_loaded_asset(sm, false));
  const fs::path file = package_file_of(sm->get_path_name());
  const std::string old_text = text_of(file);
  ASSERT_NE(old_text.find("slot Body None"), std::string::npos);

  sm->static_materials.push_back({"Glass", {}});
  sm->mark_package_dirty();
  for (const char* step : {"write", "rename"}) {
    SCOPED_TRACE(step);
    fail_at(step, file, std::make_error_code(std::errc::no_space_on_device));
    try {
      EditorAssetLibrary::save_loaded_asset(sm, false);
      ADD_FAILURE() << "saved";
    } catch (const EditorError& e) {
      EXPECT_EQ(std::string(e.what()), "could not write /Game/Props/Crate: the disk is full");
    }
    EXPECT_EQ(text_of(file), old_text);
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
    EXPECT_TRUE(sm->dirty);
  }
  set_file_fault({});
  ASSERT_TRUE(EditorAssetLibrary::save_loaded_asset(sm, false));
  EXPECT_NE(text_of(file).find("slot Glass None"), std::string::npos);
  EXPECT_FALSE(sm->dirty);

  // A folder in a package's place stays where it is: the save fails and leaves nothing beside it.
  auto lamp = ed.create_asset<StaticMesh>("/Game/Props/Lamp");
  const fs::path lamp_file = package_file_of(lamp->get_path_name());
  fs::create_directories(lamp_file / "inside");
  EXPECT_THROW(EditorAssetLibrary::save_loaded_asset(lamp, false), EditorError);
  EXPECT_TRUE(fs::is_directory(lamp_file / "inside"));
  EXPECT_FALSE(fs::exists(lamp_file.string() + ".part"));
}

// Packages saved together that cannot all be written (a write or a move into place failing part-way,
// a folder at one's name) leave every package file as it was and nothing beside them: no part file,
// no folder the save made. The answer names the package by its project path and says why. The same
// save then writes them all.
TEST_F(PackagesTest, PackagesSavedTogetherAreAllWrittenOrNoneIs) {
  std::vector<Ref<Object>> assets;
  for (const char* p : {"/Game/Props/Crate", "/Game/Props/Lamp", "/Game/Props/Barrel"}) {
    auto sm = ed.create_asset<StaticMesh>(p);
    sm->static_materials.push_back({"Old", {}});
    ASSERT_TRUE(EditorAssetLibrary::save_loaded_asset(sm, false));
    sm->static_materials.push_back({"New", {}});
    sm->mark_package_dirty();
    assets.push_back(sm);
  }
  // One more, new, in a folder of its own that the save makes.
  auto stool = ed.create_asset<StaticMesh>("/Game/Made/Stool");
  stool->static_materials.push_back({"New", {}});
  assets.insert(assets.begin() + 1, stool);
  const std::map<std::string, std::string> before = content();
  const auto writes = ed.package_writes;
  auto file = [&](std::size_t i) { return package_file_of(assets[i]->get_path_name()); };

  const struct {
    const char* name;
    const char* op;  // the step that fails, on the part of package `at`
    std::size_t at;
    std::errc why;
    std::string error;
  } cases[] = {
      {"the third written on a full disk", "write", 2, std::errc::no_space_on_device,
       "could not write /Game/Props/Lamp: the disk is full"},
      {"the last put in place, an old one, a new one and an old one before it", "rename", 3,
       std::errc::read_only_file_system, "could not write /Game/Props/Barrel: read-only"},
      {"the new one put in place", "rename", 1, std::errc::permission_denied,
       "could not write /Game/Made/Stool: read-only"},
      {"a folder at the last one's name", nullptr, 3, {},
       "could not write /Game/Props/Barrel: a folder is in its place"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.op) {
      fail_at(c.op, file(c.at), std::make_error_code(c.why));
    } else {
      fs::remove(file(c.at));
      fs::create_directories(file(c.at) / "inside");
    }
    const auto expected = content();
    try {
      EditorAssetLibrary::save_loaded_assets(assets, false);
      ADD_FAILURE() << "saved";
    } catch (const EditorError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    EXPECT_EQ(content(), expected);
    EXPECT_EQ(ed.package_writes, writes);
    for (const auto& a : assets) EXPECT_TRUE(static_cast<Asset&>(*a).dirty) << a->get_path_name();
    set_file_fault({});
    if (!c.op) {
      fs::remove_all(file(c.at));
      std::ofstream(file(c.at), std::ios::binary) << before.at(file(c.at).string());
    }
    EXPECT_EQ(content(), before);
  }
  ASSERT_TRUE(EditorAssetLibrary::save_loaded_assets(assets, false));
  for (std::size_t i = 0; i < assets.size(); ++i) {
    EXPECT_NE(text_of(file(i)).find("slot New None"), std::string::npos) << i;
    EXPECT_FALSE(fs::exists(file(i).string() + ".part")) << i;
    EXPECT_EQ(ed.package_writes[assets[i]->get_path_name().substr(0, assets[i]->get_path_name().find('.'))],
              i == 1 ? 1 : 2);
  }
}

// A file system that cannot swap two files takes a plain rename: the save still lands, over an old
// package and as a new one, with nothing beside it.
TEST_F(PackagesTest, AFileSystemThatCannotSwapFilesStillTakesTheSave) {
  for (const std::errc why : {std::errc::invalid_argument, std::errc::function_not_supported}) {
    const std::string name = why == std::errc::invalid_argument ? "Crate" : "Lamp";
    SCOPED_TRACE(name);
    auto sm = ed.create_asset<StaticMesh>("/Game/Props/" + name);
    const fs::path file = package_file_of(sm->get_path_name());
    set_file_fault([&](std::string_view op, const std::string&) {
      return op == "swap" ? std::make_error_code(why) : std::error_code();
    });
    ASSERT_TRUE(EditorAssetLibrary::save_loaded_asset(sm, false));
    EXPECT_EQ(text_of(file).find("slot"), std::string::npos);
    sm->static_materials.push_back({"Glass", {}});
    ASSERT_TRUE(EditorAssetLibrary::save_loaded_asset(sm, false));
    EXPECT_NE(text_of(file).find("slot Glass None"), std::string::npos);
    EXPECT_FALSE(fs::exists(file.string() + ".part"));
    set_file_fault({});
  }
}

}  // namespace
