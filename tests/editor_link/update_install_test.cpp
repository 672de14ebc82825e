// Writing a release archive into the plugin folders, and the clean-up at the next start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>

#include "common/error.hpp"
#include "editor_link/update/install.hpp"
#include "editor_link/update/release.hpp"
#include "headless/held_files.hpp"
#include "update_zip.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvane_editor;
using update_test::Entry;
using update_test::make_zip;
using update_test::read_file;
using update_test::tree;

class UpdateInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("corvane_install_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    root_ = dir_ / "Plugins" / "Corvane";
    helper_ = dir_ / "Plugins" / "CorvaneFoliage";
    fs::create_directories(root_);
    std::ofstream(root_ / "Corvane.uplugin") << R"({"VersionName": "1.0"})";
    reset_update_config();
    update_config().plugin_dir = root_.string();
  }
  void TearDown() override {
    unreal::release_all_files();
    reset_update_config();
    fs::remove_all(dir_);
  }
  int install(const std::vector<Entry>& entries) {
    return _update_install(make_zip(entries), root_.string(), _helper_dir());
  }
  fs::path dir_, root_, helper_;
};

TEST_F(UpdateInstall, OnlySafeEntriesOfTheTwoPluginsAreWritten) {
  const int n = install({
      {"Corvane/Corvane.uplugin", "{\"VersionName\": \"1.1\"}"},
      {"Corvane\\Content\\Python\\init.py", "win"},
      {"CorvaneFoliage/CorvaneFoliage.uplugin", "{}"},
      {"Corvane/Binaries/", ""},  // a folder entry
      {"readme.txt", "top level"},
      {"corvane/Other.txt", "other case"},
      {"Tools/x.txt", "other plugin"},
      {"Corvane/../escape.txt", "slip"},
      {"Corvane/./dot.txt", "dot"},
      {"Corvane//empty.txt", "empty part"},
      {"Corvane/C:/drive.txt", "drive"},
      {"Corvane/CON.txt", "device"},
      {"Corvane/sub/lpt1", "device"},
      {"Corvane/link", "/etc/passwd", true},
  });
  EXPECT_EQ(n, 3);
  EXPECT_EQ(tree(dir_ / "Plugins"), (std::map<std::string, std::string>{
                                        {"Corvane/Corvane.uplugin", "{\"VersionName\": \"1.1\"}"},
                                        {"Corvane/Content/Python/init.py", "win"},
                                        {"CorvaneFoliage/CorvaneFoliage.uplugin", "{}"},
                                    }));
  EXPECT_FALSE(fs::exists(dir_ / "Plugins" / "escape.txt"));
}

TEST_F(UpdateInstall, ArchiveWithoutTheMainDescriptorChangesNothing) {
  const auto before = tree(dir_);
  const std::vector<std::vector<Entry>> archives = {
      {{"CorvaneFoliage/CorvaneFoliage.uplugin", "{}"}, {"CorvaneFoliage/a.txt", "a"}},
      {{"Corvane/Sub/Corvane.uplugin", "{}"}, {"Corvane/a.txt", "a"}},
      {{"Corvane/../Corvane/Corvane.uplugin", "{}"}, {"Corvane/a.txt", "a"}},
      {{"Corvane/Corvane.uplugin", "/elsewhere/x.uplugin", true}, {"Corvane/a.txt", "a"}},
  };
  for (const auto& a : archives) {
    try {
      install(a);
      ADD_FAILURE() << "installed " << a[0].name;
    } catch (const corvane::Error& e) {
      EXPECT_STREQ(e.what(), "the download is not a Corvane plugin") << a[0].name;
    }
  }
  EXPECT_THROW(_update_install("not a zip", root_.string(), helper_.string()), corvane::Error);
  EXPECT_EQ(tree(dir_), before);
}

TEST_F(UpdateInstall, AFailurePartWayPutsBackWhatWasThere) {
  std::ofstream(root_ / "Corvane.dll") << "old module";
  fs::create_directories(dir_ / "Elsewhere");
  struct Case {
    const char* name;
    std::string entry;                 // the third entry, which cannot be written
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"a file where a folder is needed", "Corvane/Blocked/x.txt", [&] { std::ofstream(root_ / "Blocked") << "file"; }},
      {"a folder where a file should be", "Corvane/Dir", [&] { fs::create_directories(root_ / "Dir" / "inner"); }},
      {"a link out of the plugin folder", "Corvane/Out/x.txt", [&] { fs::create_directory_symlink(dir_ / "Elsewhere", root_ / "Out"); }},
      {"a name too long", "Corvane/" + std::string(300, 'n'), [] {}},
  };
  for (const Case& c : cases) {
    c.arrange();
    const auto before = tree(dir_);
    // The descriptor comes first in the archive, and files before the failing one are staged.
    EXPECT_THROW(install({{"Corvane/Corvane.uplugin", "{\"VersionName\": \"1.1\"}"},
                          {"Corvane/Fresh/new.txt", "new"},
                          {c.entry, "x"},
                          {"Corvane/Corvane.dll", "new module"}}),
                 corvane::Error)
        << c.name;
    EXPECT_EQ(tree(dir_), before) << c.name;
    EXPECT_FALSE(fs::exists(root_ / "Fresh")) << c.name;
    update_config().plugin_dir = root_.string();
    EXPECT_EQ(_plugin_release(), "1.0") << c.name;
  }
  // The same archive without the obstacle installs whole.
  EXPECT_EQ(install({{"Corvane/Corvane.uplugin", "{\"VersionName\": \"1.1\"}"}, {"Corvane/Corvane.dll", "new module"}}), 2);
  EXPECT_EQ(read_file(root_ / "Corvane.dll"), "new module");
  EXPECT_EQ(_plugin_release(), "1.1");
  for (const auto& e : fs::recursive_directory_iterator(root_))
    EXPECT_EQ(e.path().filename().string().find(".old-"), std::string::npos) << e.path();
}

TEST_F(UpdateInstall, AHeldFileIsSetAsideAndSweptOnceReleased) {
  std::ofstream(root_ / "Corvane.dll") << "old";
  unreal::hold_file((root_ / "Corvane.dll").string());
  EXPECT_EQ(install({{"Corvane/Corvane.uplugin", "{}"}, {"Corvane/Corvane.dll", "new"}}), 2);
  EXPECT_EQ(read_file(root_ / "Corvane.dll"), "new");
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(root_))
    if (e.path().filename().string().rfind("Corvane.dll.old-", 0) == 0) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), "old");
  EXPECT_EQ(aside[0].filename().string().size(), std::string("Corvane.dll.old-").size() + 14);

  _update_cleanup();  // still held: stays for a later start
  EXPECT_TRUE(fs::exists(aside[0]));
  unreal::release_all_files();
  _update_cleanup();
  EXPECT_FALSE(fs::exists(aside[0]));
}

TEST_F(UpdateInstall, CleanupRemovesOnlyLeftoversAndOnlyBelowARealPlugin) {
  const std::vector<std::pair<std::string, bool>> names = {
      {"Corvane/a.dll.old-20260101120000", true},  {"Corvane/Sub/b.py.new-20260101120000", true},
      {"CorvaneFoliage/c.old-20260101120000", true}, {"Corvane/d.old-2026010112000", false},
      {"Corvane/e.old-202601011200000", false},     {"Corvane/f.old-20260101120000.bak", false},
      {"Corvane/g.txt", false},
  };
  for (const auto& [n, gone] : names) update_test::write(dir_ / "Plugins" / n, "x");
  // A folder that is not the plugin (no descriptor) is never swept.
  fs::remove(root_ / "Corvane.uplugin");
  _update_cleanup();
  for (const auto& [n, gone] : names) EXPECT_TRUE(fs::exists(dir_ / "Plugins" / n)) << n;
  std::ofstream(root_ / "Corvane.uplugin") << "{}";
  _update_cleanup();
  for (const auto& [n, gone] : names) EXPECT_EQ(fs::exists(dir_ / "Plugins" / n), !gone) << n;
}

}  // namespace
