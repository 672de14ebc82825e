// The exchange-file rule: a file is opened once, no link followed, below a handle of its folder;
// only a regular file of one name inside the exchange folder, within a size cap, is handed on, and
// everything after reads the open file, whatever happens to its name meanwhile.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>

#include "common/error.hpp"
#include "editor_link/link/cache.hpp"
#include "editor_link/scene/exchange_file.hpp"
#include "editor_link/scene/folders.hpp"
#include "headless/import_open.hpp"
#include "link_support.hpp"

namespace link_test {
namespace {

using corvane_editor::ExchangeFile;
using corvane_editor::ExchangeStep;
using corvane_editor::Folder;
using corvane_editor::FolderId;
using corvane_editor::MakeMissing;

class ExchangeFileTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    root = cache_dir();
    fs::create_directories(root / "blender");
    std::ofstream(root / "blender" / "ok.glb") << "12345";
    std::ofstream(tmp / "secret.txt") << "secret";
  }
  fs::path root;
};

TEST_F(ExchangeFileTest, OnlySmallRegularFilesOfOneNameInsideTheFolderOpen) {
  fs::create_symlink(tmp / "secret.txt", root / "blender" / "out.glb");
  fs::create_symlink(root / "blender" / "ok.glb", root / "blender" / "in.glb");
  fs::create_directory_symlink(root / "blender", root / "linked_folder");
  fs::create_hard_link(root / "blender" / "ok.glb", root / "ok_again.glb");
  ASSERT_EQ(::mkfifo((root / "blender" / "pipe.glb").c_str(), 0600), 0);
  const fs::path sibling = root.parent_path() / (root.filename().string() + "_evil");
  fs::create_directories(sibling);
  std::ofstream(sibling / "x.glb") << "x";
  std::ofstream(root / "blender" / "solo.glb") << "67890";
  struct Case {
    std::string path;
    const char* why;  // nullptr: opens and reads "67890"
    std::uintmax_t cap = 100;
  } cases[] = {
      {(root / "blender" / "solo.glb").string(), nullptr},
      {"blender/solo.glb", nullptr},  // relative to the folder
      {(root / "blender" / ".." / "blender" / "solo.glb").string(), nullptr},
      {(fs::canonical(root) / "blender" / "solo.glb").string(), nullptr},
      {(root / "blender" / "solo.glb").string(), "file too large", 4},
      {(root / "blender" / "in.glb").string(), "refused a link"},  // a link, even one that stays inside
      {(root / "blender" / "out.glb").string(), "refused a link"},
      {(root / "linked_folder" / "solo.glb").string(), "refused a link"},  // a linked folder on the way
      {(root / "ok_again.glb").string(), "more than one name"},
      {(root / "blender" / "pipe.glb").string(), "not a regular file"},  // and the open does not wait for a writer
      {(root / ".." / "secret.txt").string(), "outside the exchange folder"},
      {"../secret.txt", "outside the exchange folder"},
      {(sibling / "x.glb").string(), "outside the exchange folder"},  // a sibling whose name starts the same
      {(root / "blender").string(), "not a regular file"},
      {root.string(), "outside the exchange folder"},
      {(root / "blender" / "none.glb").string(), "file not found"},
      {(root / "blender" / "solo.glb" / "x").string(), "file not found"},
      {"", "empty file path"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.path);
    try {
      const ExchangeFile f = ExchangeFile::open(tc.path, tc.cap);
      ASSERT_FALSE(tc.why);
      EXPECT_EQ(f.size(), 5u);
      EXPECT_EQ(f.read(0, 100), "67890");
      EXPECT_EQ(f.shown(), tc.path);
    } catch (const corvane::Error& e) {
      ASSERT_TRUE(tc.why) << e.what();
      EXPECT_NE(std::string(e.what()).find(tc.why), std::string::npos) << e.what();
    }
  }
  EXPECT_FALSE(ExchangeFile::open_if_there("blender/none.glb", 100));
  EXPECT_THROW(ExchangeFile::open_if_there("blender/out.glb", 100), corvane::Error);
}

TEST_F(ExchangeFileTest, WhatIsSwappedInAfterTheOpenIsNeverRead) {
  const fs::path name = root / "blender" / "ok.glb";
  for (const Swap& swap : swaps_to(tmp / "secret.txt")) {
    SCOPED_TRACE(swap.what);
    fs::remove(name);
    std::ofstream(name) << "12345";
    swap_after_open(name, "ok.glb", swap);
    const ExchangeFile f = ExchangeFile::open(name.string(), 100);
    EXPECT_TRUE(swapped(name));
    EXPECT_EQ(f.read(0, 100), "12345");
    EXPECT_EQ(bytes_of(f.copy_to(corvane_editor::import_folder(), "swapped.glb").own()), "12345");
  }
}

TEST_F(ExchangeFileTest, AFileThatChangesSizeWhileItIsCopiedLeavesNoCopy) {
  const std::pair<const char*, std::uintmax_t> changes[] = {{"grown past every cap", (std::uintmax_t{5} << 30) / 2},
                                                            {"cut short", 2}};
  for (const auto& [what, size] : changes) {
    SCOPED_TRACE(what);
    const fs::path name = root / "blender" / "ok.glb";
    fs::remove(name);
    std::ofstream(name) << "12345";
    const ExchangeFile f = ExchangeFile::open(name.string(), 100);
    corvane_editor::exchange_file_hook = [&, size = size](ExchangeStep s, const std::string&) {
      if (s == ExchangeStep::writing) fs::resize_file(name, size);
    };
    try {
      f.copy_to(corvane_editor::import_folder(), "changed.glb");
      ADD_FAILURE() << "copied";
    } catch (const corvane::Error& e) {
      EXPECT_NE(std::string(e.what()).find("changed while it was copied"), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("/import"), std::string::npos) << e.what();
    }
    corvane_editor::exchange_file_hook = nullptr;
    EXPECT_FALSE(fs::exists(root / "import" / "changed.glb"));
  }
}

TEST_F(ExchangeFileTest, CopiesAreMadeNewAndNeverThroughALink) {
  const ExchangeFile f = ExchangeFile::open("blender/ok.glb", 100);
  const fs::path outside = tmp / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "x.glb") << "keep";
  const fs::path imp = root / "import";
  fs::create_directories(imp);
  // A link in the copy's place is removed, not written through.
  fs::create_symlink(outside / "x.glb", imp / "x.glb");
  EXPECT_EQ(bytes_of(f.copy_to(corvane_editor::import_folder(), "x.glb").own()), "12345");
  EXPECT_FALSE(fs::is_symlink(imp / "x.glb"));
  // A sub-folder that is a link is refused before anything is written.
  fs::create_directory_symlink(outside, imp / "sub");
  EXPECT_THROW(f.copy_to(corvane_editor::import_folder(), "sub/x.glb"), corvane::Error);
  // A sub-folder swapped for a link after it was opened: the copy lands in the folder that was opened.
  fs::remove(imp / "sub");
  fs::create_directories(imp / "sub");
  corvane_editor::exchange_file_hook = [&](ExchangeStep s, const std::string& rel) {
    if (s != ExchangeStep::writing || rel != "sub/x.glb") return;
    fs::rename(imp / "sub", imp / "sub_before");
    fs::create_directory_symlink(outside, imp / "sub");
  };
  f.copy_to(corvane_editor::import_folder(), "sub/x.glb");
  corvane_editor::exchange_file_hook = nullptr;
  EXPECT_EQ(bytes_of(imp / "sub_before" / "x.glb"), "12345");
  EXPECT_EQ(bytes_of(outside / "x.glb"), "keep");
  // The import folder itself as a link.
  fs::remove_all(imp);
  fs::create_directory_symlink(outside, imp);
  EXPECT_THROW(f.copy_to(corvane_editor::import_folder(), "y.glb"), corvane::Error);
  EXPECT_FALSE(fs::exists(outside / "y.glb"));
}

// What an importer is handed leads to the copy through the folder the copy was made in, and the
// link reads the copy back from the copy itself: "import" swapped for a link afterwards changes
// neither, and what is put in the copy's own place is refused by the importer's open, never waited on.
TEST_F(ExchangeFileTest, AnImportCopyIsReachedThroughItsHeldFolderWhateverIsSwappedIn) {
  const ExchangeFile f = ExchangeFile::open("blender/ok.glb", 100);
  std::ofstream(tmp / "planted.glb") << "planted";
  struct Case {
    const char* what;
    std::function<void(const fs::path& import, const fs::path& copy)> swap;
    const char* why;  // nullptr: the importer reads the copy
  } cases[] = {
      {"import swapped for a link to a folder holding a planted file",
       [&](const fs::path& import, const fs::path& copy) {
         fs::create_directories(tmp / "outside" / copy.parent_path().filename());
         fs::copy_file(tmp / "planted.glb", tmp / "outside" / "sub" / copy.filename());
         fs::rename(import, import.parent_path() / "import_before");
         fs::create_directory_symlink(tmp / "outside", import);
       },
       nullptr},
      {"import swapped for a link to a folder holding a pipe",
       [&](const fs::path& import, const fs::path& copy) {
         fs::create_directories(tmp / "outside" / "sub");
         ASSERT_EQ(::mkfifo((tmp / "outside" / "sub" / copy.filename()).c_str(), 0600), 0);
         fs::rename(import, import.parent_path() / "import_before");
         fs::create_directory_symlink(tmp / "outside", import);
       },
       nullptr},
      {"its folder swapped for a link", [&](const fs::path&, const fs::path& copy) {
         fs::create_directories(tmp / "outside");
         fs::copy_file(tmp / "planted.glb", tmp / "outside" / copy.filename());
         fs::rename(copy.parent_path(), copy.parent_path().parent_path() / "sub_before");
         fs::create_directory_symlink(tmp / "outside", copy.parent_path());
       },
       nullptr},
      {"the copy replaced by a link", [&](const fs::path&, const fs::path& copy) {
         fs::remove(copy);
         fs::create_symlink(tmp / "planted.glb", copy);
       },
       "it is a link"},
      {"the copy replaced by a pipe", [&](const fs::path&, const fs::path& copy) {
         fs::remove(copy);
         ASSERT_EQ(::mkfifo(copy.c_str(), 0600), 0);
       },
       "not a regular file"},
      {"the copy replaced by another name of a file outside", [&](const fs::path&, const fs::path& copy) {
         fs::remove(copy);
         fs::create_hard_link(tmp / "planted.glb", copy);
       },
       "more than one name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path import = root / "import";
    if (fs::is_symlink(import)) fs::remove(import);  // left by the case before
    fs::remove_all(import);
    fs::remove_all(root / "import_before");
    fs::remove_all(tmp / "outside");
    const fs::path copy_name = import / "sub" / "x.glb";
    corvane_editor::exchange_file_hook = [&](ExchangeStep s, const std::string& rel) {
      if (s == ExchangeStep::copied && rel == "sub/x.glb") c.swap(import, copy_name);
    };
    const corvane_editor::ImportCopy copy = f.copy_to(corvane_editor::import_folder(), "sub/x.glb");
    corvane_editor::exchange_file_hook = nullptr;
    EXPECT_EQ(copy.name(), "x.glb");
    EXPECT_TRUE(copy.path().ends_with("/x.glb")) << copy.path();
    EXPECT_EQ(bytes_of(copy.own()), "12345");
    std::string why;
    const std::optional<unreal::ImportFile> read = unreal::ImportFile::open(copy.path(), why);
    if (!c.why) {
      ASSERT_TRUE(read) << why;
      std::string bytes(read->size(), '\0');
      ASSERT_TRUE(read->read(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), why)) << why;
      EXPECT_EQ(bytes, "12345");
    } else {
      EXPECT_FALSE(read);
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    EXPECT_EQ(bytes_of(tmp / "planted.glb"), "planted");
  }
}

// The texts about the link's folders name them as Blender knows them, never by this machine's path.
TEST_F(ExchangeFileTest, RefusalsNameTheFolderAsBlenderKnowsIt) {
  fs::remove_all(root / "import");
  std::ofstream(root / "import") << "in the way";
  try {
    corvane_editor::import_folder();
    ADD_FAILURE() << "opened";
  } catch (const corvane::Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("cannot make the import folder cache/import: ", 0), 0u) << e.what();
    EXPECT_EQ(std::string(e.what()).find(root.string()), std::string::npos) << e.what();
  }
}

// Folders reached one part at a time from a held folder, as every file here is: a link on the way
// is told apart from anything else that is no folder, whatever it points at, and is never made or
// walked through.

class FolderWalk : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "corvane_folders_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    fs::create_directories(dir / "a" / "b");
    fs::create_directories(dir / "away");
    std::ofstream(dir / "a" / "file") << "x";
    fs::create_directory_symlink(dir / "away", dir / "a" / "to_dir");
    fs::create_symlink(dir / "a" / "file", dir / "a" / "to_file");
    fs::create_symlink(dir / "nowhere", dir / "a" / "dangling");
    std::error_code ec;
    top = corvane_editor::open_path(dir.string(), ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
  Folder top;
};

TEST_F(FolderWalk, EachPartIsAFolderAndNoLink) {
  struct Case {
    std::vector<std::string> parts;
    bool make;
    std::errc want;       // std::errc{}: reached
    std::size_t stopped;  // the part it stopped at, when it fails
  } cases[] = {
      {{}, false, {}, 0},
      {{"a", "b"}, false, {}, 0},
      {{"a", "missing"}, false, std::errc::no_such_file_or_directory, 1},
      {{"a", "file", "c"}, false, std::errc::not_a_directory, 1},
      {{"a", "to_dir"}, false, std::errc::too_many_symbolic_link_levels, 1},
      {{"a", "to_file"}, false, std::errc::too_many_symbolic_link_levels, 1},
      {{"a", "dangling"}, false, std::errc::too_many_symbolic_link_levels, 1},
      // Making: a link in the way is neither replaced nor followed, and nothing is made where it leads.
      {{"a", "to_dir", "new"}, true, std::errc::too_many_symbolic_link_levels, 1},
      {{"a", "dangling", "new"}, true, std::errc::too_many_symbolic_link_levels, 1},
      {{"a", "file", "new"}, true, std::errc::not_a_directory, 1},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& p : c.parts) shown += "/" + p;
    std::error_code ec;
    std::size_t stopped = 99;
    const Folder f = corvane_editor::walk(top, c.parts, ec, c.make ? std::optional(MakeMissing{}) : std::nullopt, &stopped);
    if (c.want == std::errc{}) {
      ASSERT_TRUE(f) << shown << ": " << ec.message();
      fs::path want = dir;
      for (const std::string& p : c.parts) want /= p;
      struct stat st {};
      ASSERT_EQ(::stat(want.c_str(), &st), 0);
      EXPECT_EQ(f.id(), (FolderId{st.st_dev, st.st_ino}));
      EXPECT_EQ(f.path(), want.string());
    } else {
      EXPECT_FALSE(f) << shown;
      EXPECT_EQ(ec, c.want) << shown << ": " << ec.message();
      EXPECT_EQ(stopped, c.stopped) << shown;
    }
  }
  EXPECT_FALSE(fs::exists(dir / "away" / "new"));
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

// A path through a held folder's handle leads into that folder whatever its own path names since,
// and a writer's message about such a path shows the folder's path again.
TEST_F(FolderWalk, AHeldPathLeadsIntoTheHeldFolderAndMessagesShowItsOwnPath) {
  std::error_code ec;
  const std::vector<std::string> parts = {"a", "b"};
  const Folder b = corvane_editor::walk(top, parts, ec);
  ASSERT_TRUE(b) << ec.message();
  fs::rename(dir / "a" / "b", dir / "a" / "moved");
  fs::create_directory_symlink(dir / "away", dir / "a" / "b");
  std::ofstream(b.held("x.txt")) << "in";
  EXPECT_TRUE(fs::exists(dir / "a" / "moved" / "x.txt"));
  EXPECT_TRUE(fs::is_empty(dir / "away"));
  EXPECT_EQ(fs::path(b.held("")), fs::path(b.held("x.txt")).parent_path());

  const std::string handle = b.held("");
  const std::string shown = b.path();
  struct Case {
    std::string text, want;
  } cases[] = {
      {"cannot write " + handle + "/x.png: the disk is full", "cannot write " + shown + "/x.png: the disk is full"},
      {handle + "/x and " + handle + "/y", shown + "/x and " + shown + "/y"},
      {handle, shown},
      // Another handle whose number begins with this one's is no mention of it.
      {handle + "7/x", handle + "7/x"},
      {"nothing held", "nothing held"},
  };
  for (const Case& c : cases) EXPECT_EQ(b.shown(c.text), c.want) << c.text;
}

TEST_F(FolderWalk, MakesTheMissingFoldersAndSaysWhich) {
  std::vector<std::size_t> made;
  std::error_code ec;
  const std::vector<std::string> parts = {"a", "n1", "n2"};
  const Folder f = corvane_editor::walk(top, parts, ec, MakeMissing{0700, &made});
  ASSERT_TRUE(f) << ec.message();
  EXPECT_EQ(made, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(fs::status(dir / "a" / "n1" / "n2").permissions() & fs::perms::all, fs::perms::owner_all);
  // A walk from nothing fails at once.
  made.clear();
  const Folder none = corvane_editor::walk(Folder(), parts, ec, MakeMissing{0700, &made});
  EXPECT_FALSE(none);
  EXPECT_EQ(ec, std::errc::bad_file_descriptor);
  EXPECT_TRUE(made.empty());
}

}  // namespace
}  // namespace link_test
