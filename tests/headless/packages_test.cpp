// Packages saved into the project's content folder reach their names whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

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

// A save of a package written before that is cut short at each step of the write (the part file
// made, written, renamed into place) leaves the old package as it was and nothing beside it; the
// save after it leaves the new one.
TEST(Packages, ASaveCutShortLeavesTheOldPackageWhole) {
  Editor ed;
  ed.project.dir = fs::temp_directory_path() / ("corvane_packages_" + std::to_string(::getpid()));
  fs::remove_all(ed.project.dir);
  auto sm = ed.create_asset<StaticMesh>("/Game/Props/Crate");
  sm->static_materials.push_back({"Body", {}});
  ASSERT_TRUE(EditorAssetLibrary::save_loaded_asset(sm, false));
  const fs::path file = package_file_of(sm->get_path_name());
  const std::string old_text = text_of(file);
  ASSERT_NE(old_text.find("slot Body None"), std::string::npos);

  sm->static_materials.push_back({"Glass", {}});
  sm->mark_package_dirty();
  struct Unfault {
    ~Unfault() { set_file_fault({}); }
  } unfault;
  for (const char* step : {"write", "rename"}) {
    SCOPED_TRACE(step);
    set_file_fault([&](std::string_view op, const std::string& path) {
      return op == step && path == file.string() + ".part" ? std::make_error_code(std::errc::no_space_on_device)
                                                             : std::error_code();
    });
    try {
      EditorAssetLibrary::save_loaded_asset(sm, false);
      ADD_FAILURE() << "saved";
    } catch (const EditorError& e) {
      EXPECT_EQ(std::string(e.what()), "could not write " + file.generic_string());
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
  fs::remove_all(ed.project.dir);
}

}  // namespace
