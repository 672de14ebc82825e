// Writing a release archive into the plugin folders, and the clean-up at the next start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "common/error.hpp"
#include "editor_link/scene/folders.hpp"
#include "editor_link/update/install.hpp"
#include "editor_link/update/release.hpp"
#include "headless/editor.hpp"
#include "headless/held_files.hpp"
#include "update_zip.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvane_editor;
using update_test::Entry;
using update_test::make_zip;
using update_test::read_file;
using update_test::tree;

// Exchanges two names at once, as another process racing the installation or the start could.
void exchange(const fs::path& a, const fs::path& b) {
  ASSERT_EQ(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0) << a << " " << b;
}

// A walk hook that exchanges `folder` with `with` once, the first time a walk has checked `folder`.
// `swapped` tells whether it has.
std::function<void(const std::string&)> swap_once(const fs::path& folder, const fs::path& with,
                                                  std::shared_ptr<bool> swapped) {
  return [=](const std::string& reached) {
    if (*swapped || reached != folder.string()) return;
    *swapped = true;
    exchange(folder, with);
  };
}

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
    set_walk_hook({});
    unreal::set_file_fault({});
    unreal::release_all_files();
    reset_update_config();
    fs::remove_all(dir_);
  }
  int install(const std::vector<Entry>& entries) {
    return _update_install(make_zip(entries), root_.string(), _helper_dir());
  }
  unreal::Editor ed_;  // the log the installation writes to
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

// Its journal would be set aside at the next start, and with it the way back.
TEST_F(UpdateInstall, AnArchiveOfMoreFilesThanAJournalHoldsIsRefusedBeforeAnythingIsWritten) {
  std::vector<Entry> entries = {{"Corvane/Corvane.uplugin", "{}"}};
  for (std::size_t i = 0; i < MAX_JOURNAL_ENTRIES; ++i) entries.push_back({"Corvane/f" + std::to_string(i), "x"});
  const auto before = tree(dir_);
  EXPECT_THROW(install(entries), corvane::Error);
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

// The helper's folder is looked for among real folders only: a link beside the plugin, whatever it
// holds, is never written into or swept, and neither is the helper's own name when it is a link.
TEST_F(UpdateInstall, TheHelpersFolderIsARealFolderNeverALink) {
  const fs::path plugins = dir_ / "Plugins", away = dir_ / "Away";
  update_test::write(away / "CorvaneFoliage.uplugin", "away");
  update_test::write(away / "x.old-20260101120000", "leftover");
  fs::create_directory_symlink(away, plugins / "AAA");
  EXPECT_EQ(_helper_dir(), helper_.string());
  update_test::write(plugins / "Zed" / "CorvaneFoliage.uplugin", "{}");
  EXPECT_EQ(_helper_dir(), (plugins / "Zed").string());
  fs::remove_all(plugins / "Zed");

  fs::create_directory_symlink(away, helper_);
  EXPECT_EQ(_helper_dir(), helper_.string());
  const auto before = tree(dir_);
  EXPECT_THROW(install({{"Corvane/Corvane.uplugin", "{\"VersionName\": \"1.1\"}"},
                        {"CorvaneFoliage/CorvaneFoliage.uplugin", "new helper"}}),
               corvane::Error);
  _update_cleanup();
  EXPECT_EQ(tree(dir_), before);
}

// A plugin folder that is a link (to the real plugin, to nothing, or the helper's out of the
// project) is never installed through, and the refusal says why in words, not the system's
// "Too many levels of symbolic links".
TEST_F(UpdateInstall, APluginFolderThatIsALinkIsRefusedAsSuch) {
  const fs::path real = dir_ / "Real", away = dir_ / "Away";
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"the plugin folder a link to a real plugin", [&] {
         fs::rename(root_, real);
         fs::create_directory_symlink(real, root_);
       }},
      {"the plugin folder a link to nothing", [&] {
         fs::remove_all(root_);
         fs::create_directory_symlink(dir_ / "Missing", root_);
       }},
      {"the helper's folder a link out", [&] {
         fs::create_directories(away);
         fs::create_directory_symlink(away, helper_);
       }},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::create_directories(root_);
    std::ofstream(root_ / "Corvane.uplugin") << R"({"VersionName": "1.0"})";
    c.arrange();
    const auto before = tree(dir_);
    try {
      install({{"Corvane/Corvane.uplugin", "{\"VersionName\": \"1.1\"}"}, {"CorvaneFoliage/CorvaneFoliage.uplugin", "{}"}});
      ADD_FAILURE() << c.name << ": installed";
    } catch (const corvane::Error& e) {
      EXPECT_STREQ(e.what(), "the plugin folder is a link; the update installs into a real folder only") << c.name;
    }
    EXPECT_EQ(tree(dir_), before) << c.name;
  }
}

TEST_F(UpdateInstall, AFullDiskIsReportedAsSuchAndChangesNothing) {
  std::ofstream(root_ / "Corvane.dll") << "old";
  const auto before = tree(dir_);
  unreal::set_file_fault([](std::string_view op, const std::string&) {
    return op == "write" ? std::make_error_code(std::errc::no_space_on_device) : std::error_code();
  });
  try {
    install({{"Corvane/Corvane.uplugin", "{\"VersionName\": \"1.1\"}"}, {"Corvane/Corvane.dll", "new"}});
    ADD_FAILURE() << "installed on a full disk";
  } catch (const PermissionError& e) {
    ADD_FAILURE() << e.what();
  } catch (const corvane::Error& e) {
    EXPECT_NE(std::string(e.what()).find("[Errno 28] No space left on device: '"), std::string::npos) << e.what();
  }
  EXPECT_EQ(tree(dir_), before);
}

// An installation whose process ends while it makes its files current (a kill, a power cut) is
// finished, or undone, by the next start's clean-up: the plugin is never left a mix of two
// releases, the descriptor names the release whose files are in place, and no old copy is swept
// while it is still the way back.
class InterruptedInstall : public UpdateInstall {
 protected:
  void SetUp() override {
    UpdateInstall::SetUp();
    old_ = {{"Corvane/Corvane.uplugin", "{\"VersionName\": \"1.0\"}"},
            {"Corvane/a.dll", "old a"},
            {"Corvane/b.py", "old b"},
            {"Corvane/Sub/c.txt", "old c"},
            {"CorvaneFoliage/CorvaneFoliage.uplugin", "old helper"}};
    fresh_ = {{"Corvane/Corvane.uplugin", "{\"VersionName\": \"1.1\"}"},
              {"Corvane/a.dll", "new a"},
              {"Corvane/b.py", "new b"},
              {"Corvane/Sub/c.txt", "new c"},
              {"Corvane/Fresh/d.txt", "new d"},
              {"Corvane/e.txt", "new e"},
              {"CorvaneFoliage/CorvaneFoliage.uplugin", "new helper"}};
    std::vector<Entry> entries;
    for (const auto& [rel, text] : fresh_) entries.push_back({rel, text});
    archive_ = make_zip(entries);
  }

  void lay_out_old() {
    fs::remove_all(dir_ / "Plugins");
    for (const auto& [rel, text] : old_) update_test::write(dir_ / "Plugins" / rel, text);
  }

  // Runs the installation in a child process under `fault`, which may end the process there as a
  // kill would (exit status 9). Whether the child was killed rather than running to its end.
  bool install_killed(unreal::FileFault fault, const std::function<void()>& arrange = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (arrange) arrange();
      unreal::set_file_fault(std::move(fault));
      try {
        _update_install(archive_, root_.string(), _helper_dir());
      } catch (...) {
      }
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 9;
  }

  std::map<std::string, std::string> old_, fresh_;
  std::string archive_;
};

// A file being made current: its work file takes the target's name.
bool making_current(std::string_view op, const std::string& path) {
  return op == "rename" && path.find(".new-") != std::string::npos;
}

TEST_F(InterruptedInstall, TheNextStartFinishesAnInstallationKilledBeforeAnyOfItsRenames) {
  struct Row {
    int k;      // killed before the k-th of the 7 files is made current
    bool held;  // the old module is held open, as a loaded one is, in both runs
  };
  const Row rows[] = {{1, false}, {2, false}, {3, false}, {4, false}, {5, false},
                      {6, false}, {7, false}, {3, true},  {4, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE("killed before rename " + std::to_string(r.k) + (r.held ? ", module held" : ""));
    lay_out_old();
    unreal::release_all_files();
    auto hold = [&] {
      if (r.held && fs::exists(root_ / "a.dll")) unreal::hold_file((root_ / "a.dll").string());
    };
    int renames = 0;
    ASSERT_TRUE(install_killed(
        [&](std::string_view op, const std::string& p) {
          if (making_current(op, p) && ++renames == r.k) ::_exit(9);
          return std::error_code();
        },
        hold));
    EXPECT_TRUE(fs::exists(root_ / UPDATE_JOURNAL));
    EXPECT_EQ(_plugin_release(), "1.0");  // the descriptor goes last

    hold();  // the restarted editor has loaded whichever module it found
    _update_cleanup();
    unreal::release_all_files();
    _update_cleanup();  // a set-aside copy that was held goes once it is released
    EXPECT_EQ(tree(dir_ / "Plugins"), fresh_);
    EXPECT_EQ(_plugin_release(), "1.1");
  }
}

TEST_F(InterruptedInstall, AnInstallationKilledWhilePuttingBackIsUndoneAtTheNextStart) {
  // The fifth file cannot take its place, so the installation puts back what it has done, newest
  // first, and is killed before its k-th step of that. Its first two steps touch only the
  // descriptor's work file: until that is gone nothing has gone back, and the next start goes
  // forward instead.
  for (int k : {1, 2, 3, 4, 5, 6, 8, 10}) {
    SCOPED_TRACE("killed before putting back step " + std::to_string(k));
    lay_out_old();
    int renames = 0, steps = 0;
    bool failed = false;
    ASSERT_TRUE(install_killed([&](std::string_view op, const std::string& p) {
      if (failed && ++steps == k) ::_exit(9);
      if (!failed && making_current(op, p) && ++renames == 5) {
        failed = true;
        return std::make_error_code(std::errc::io_error);
      }
      return std::error_code();
    }));
    _update_cleanup();
    EXPECT_EQ(tree(dir_ / "Plugins"), k <= 2 ? fresh_ : old_);
    EXPECT_EQ(_plugin_release(), k <= 2 ? "1.1" : "1.0");
  }
}

// A folder of the plugin exchanged for a link out of the project once the installation has checked
// it: the files go on being written where they were checked, nothing outside changes, and the
// installation stops at that folder and puts back the rest. Once the folder is back, the next
// start puts back its files too.
TEST_F(InterruptedInstall, AFolderSwappedForALinkDuringAnInstallationLeavesTheOutsideAlone) {
  lay_out_old();
  const fs::path outside = dir_ / "Outside", sub = root_ / "Sub";
  update_test::write(outside / "c.txt", "outside");
  fs::create_directory_symlink(outside, root_ / "linkdir");
  const auto before = tree(dir_);
  const auto swapped = std::make_shared<bool>(false);
  set_walk_hook(swap_once(sub, root_ / "linkdir", swapped));
  EXPECT_THROW(_update_install(archive_, root_.string(), _helper_dir()), corvane::Error);
  set_walk_hook({});
  ASSERT_TRUE(*swapped);
  EXPECT_EQ(tree(outside), (std::map<std::string, std::string>{{"c.txt", "outside"}}));
  EXPECT_EQ(_plugin_release(), "1.0");

  exchange(sub, root_ / "linkdir");
  _update_cleanup();
  EXPECT_EQ(tree(dir_), before);
}

std::string journal_entry(bool had_old, const fs::path& target) {
  return std::string(had_old ? "1 " : "0 ") + std::to_string(target.string().size()) + " " + target.string() + "\n";
}

// The journals a start must not apply: each is set aside (renamed out of the way, not read where it
// is not a plain file within the caps), and nothing inside or outside the plugin changes, the
// leftovers of the real installation cut short included.
TEST_F(InterruptedInstall, AJournalNotToBeTrustedIsSetAsideAndChangesNothing) {
  lay_out_old();
  int renames = 0;
  ASSERT_TRUE(install_killed([&](std::string_view op, const std::string& p) {
    if (making_current(op, p) && ++renames == 3) ::_exit(9);
    return std::error_code();
  }));
  const fs::path journal = root_ / UPDATE_JOURNAL;
  const std::string genuine = read_file(journal);
  fs::remove(journal);

  // Beside the plugin: another plugin's files, and a folder outside the project that a link inside
  // the plugin leads to. "bait" files have a staged copy beside them that a journal going forward
  // would move over them; "kept" files are what one going back would remove. The plugin's own
  // folder Sub holds the same, for journals whose folder changes under them.
  const std::string st = "20260101120000";
  const fs::path other = dir_ / "Plugins" / "OtherVendor", outside = dir_ / "Outside", sub = root_ / "Sub";
  for (const fs::path& folder : {other, outside, sub}) {
    update_test::write(folder / "bait.txt", "bait");
    update_test::write(folder / ("bait.txt.new-" + st), "staged");
    update_test::write(folder / "kept.txt", "kept");
  }
  update_test::write(outside / "CorvaneFoliage.uplugin", "not the helper");
  fs::create_directory_symlink(outside, root_ / "linkdir");
  fs::create_symlink(outside / "bait.txt", root_ / "baitlink");

  const std::string head = std::string("corvane-update 1\n") + st + "\n";
  // A plugin file neither current nor waiting turns the journal back, and going back removes what
  // the installation added.
  const std::string going_back = journal_entry(true, root_ / "gone.txt");
  std::string too_many = head;
  for (std::size_t i = 0; i <= MAX_JOURNAL_ENTRIES; ++i) too_many += journal_entry(true, root_ / "a.dll");
  using Lay = std::function<void(const fs::path&)>;
  auto text = [](const std::string& t) -> Lay { return [t](const fs::path& j) { update_test::write(j, t); }; };
  const Lay garbage = text("garbage");
  const Lay pipe = [](const fs::path& j) { ASSERT_EQ(::mkfifo(j.c_str(), 0600), 0); };
  const Lay device_link = [](const fs::path& j) { fs::create_symlink("/dev/zero", j); };
  // The folder Sub exchanged with `with` once a walk has checked it: between the check of the
  // journal and its use.
  const auto swapped = std::make_shared<bool>(false);
  auto swap_sub = [&](const fs::path& with, const std::string& t) {
    return [&, with, t](const fs::path& j) {
      update_test::write(j, t);
      set_walk_hook(swap_once(sub, with, swapped));
    };
  };
  auto swap_back = [&](const fs::path& with) {
    return [&, with] {
      EXPECT_TRUE(*swapped);
      if (std::exchange(*swapped, false)) exchange(sub, with);
    };
  };
  // The helper's folder, found by its name, a link out of the project.
  const fs::path helper_away = dir_ / "HelperAway";
  auto helper_link = [&](const std::string& t) {
    return [&, t](const fs::path& j) {
      update_test::write(j, t);
      fs::rename(helper_, helper_away);
      fs::create_directory_symlink(outside, helper_);
    };
  };
  const auto helper_back = [&] {
    fs::remove(helper_);
    fs::rename(helper_away, helper_);
  };
  struct Row {
    const char* what;
    Lay lay;
    std::function<void()> undo = {};
  };
  const Row rows[] = {
      {"garbage", garbage},
      {"cut short", text(head + "1 400 /x")},
      {"another plugin's file going back", text(head + journal_entry(false, other / "kept.txt") + going_back)},
      {"another plugin's file going forward", text(head + journal_entry(true, other / "bait.txt"))},
      {"a folder link out going back", text(head + journal_entry(false, root_ / "linkdir" / "kept.txt") + going_back)},
      {"a folder link out going forward", text(head + journal_entry(true, root_ / "linkdir" / "bait.txt"))},
      {"a file link out", text(head + journal_entry(true, root_ / "baitlink"))},
      {"a NUL in a path", text(head + journal_entry(false, root_ / std::string("b.py\0x", 6)) + going_back)},
      {"an empty part in a path", text(head + journal_entry(false, root_.string() + "//b.py") + going_back)},
      {"its folder swapped for a link going back",
       swap_sub(root_ / "linkdir", head + journal_entry(false, sub / "kept.txt") + going_back), swap_back(root_ / "linkdir")},
      {"its folder swapped for a link going forward",
       swap_sub(root_ / "linkdir", head + journal_entry(true, sub / "bait.txt")), swap_back(root_ / "linkdir")},
      {"its folder swapped for another folder", swap_sub(outside, head + journal_entry(true, sub / "bait.txt")),
       swap_back(outside)},
      {"the helper's folder a link out",
       helper_link(head + journal_entry(false, helper_ / "kept.txt") + going_back), helper_back},
      // Listed before the helper's real folder or not, a link is never taken for it.
      {"a sibling link to a folder holding the helper's descriptor",
       [&](const fs::path& j) {
         update_test::write(j, head + journal_entry(false, dir_ / "Plugins" / "AAA" / "kept.txt") + going_back);
         fs::create_directory_symlink(outside, dir_ / "Plugins" / "AAA");
       },
       [&] { fs::remove(dir_ / "Plugins" / "AAA"); }},
      {"a link to a device", device_link},
      {"a pipe", pipe},
      // Sparse: set aside unread, or the start would read 8 GiB.
      {"over the size cap",
       [&](const fs::path& j) {
         update_test::write(j, head + journal_entry(true, root_ / "a.dll"));
         fs::resize_file(j, std::uintmax_t{8} << 30);
       }},
      {"over the entry cap", text(too_many)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const auto before = tree(dir_);
    r.lay(journal);
    _update_cleanup();
    set_walk_hook({});
    if (r.undo) r.undo();
    EXPECT_FALSE(fs::exists(fs::symlink_status(journal)));
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(root_))
      if (e.path().filename().string().starts_with(std::string(UPDATE_JOURNAL) + ".old-")) aside.push_back(e.path());
    EXPECT_EQ(aside.size(), 1u);
    for (const fs::path& a : aside) fs::remove(a);
    EXPECT_EQ(tree(dir_), before);
  }

  // The genuine journal still finishes the installation.
  for (const fs::path& folder : {other, outside}) fs::remove_all(folder);
  for (const char* name : {"bait.txt", "kept.txt"}) fs::remove(sub / name);
  fs::remove(sub / ("bait.txt.new-" + st));
  fs::remove(root_ / "linkdir");
  fs::remove(root_ / "baitlink");
  update_test::write(journal, genuine);
  _update_cleanup();
  EXPECT_EQ(tree(dir_ / "Plugins"), fresh_);

  // The start after the one that set a journal aside sweeps, the journal set aside included,
  // whatever it was.
  for (const Lay& lay : {garbage, pipe, device_link}) {
    lay(journal);
    update_test::write(root_ / ("x.dll.old-" + st), "leftover");
    _update_cleanup();
    EXPECT_TRUE(fs::exists(root_ / ("x.dll.old-" + st)));
    _update_cleanup();
    EXPECT_EQ(tree(dir_ / "Plugins"), fresh_);
    for (const auto& e : fs::directory_iterator(root_))
      EXPECT_FALSE(e.path().filename().string().starts_with(UPDATE_JOURNAL)) << e.path();
  }
}

}  // namespace
