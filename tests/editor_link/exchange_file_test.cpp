// The exchange-file rule: only regular files inside the exchange folder, links followed, within a
// size cap, are handed on; everything else is refused before it is opened.
#include <fstream>

#include "common/error.hpp"
#include "editor_link/link/cache.hpp"
#include "editor_link/scene/exchange_file.hpp"
#include "link_support.hpp"

namespace link_test {
namespace {

TEST_F(LinkTest, ExchangeFilesMustBeSmallRegularFilesInsideTheFolder) {
  const fs::path root = cache_dir();
  fs::create_directories(root / "blender");
  std::ofstream(root / "blender" / "ok.glb") << "12345";
  std::ofstream(tmp / "secret.txt") << "x";
  fs::create_symlink(tmp / "secret.txt", root / "blender" / "out.glb");
  fs::create_symlink(root / "blender" / "ok.glb", root / "blender" / "in.glb");
  const fs::path sibling = root.parent_path() / (root.filename().string() + "_evil");
  fs::create_directories(sibling);
  std::ofstream(sibling / "x.glb") << "x";
  struct Case {
    std::string path;
    bool ok;
    std::uintmax_t cap = 100;
  } cases[] = {
      {(root / "blender" / "ok.glb").string(), true},
      {(root / "blender" / "in.glb").string(), true},  // a link that stays inside
      {(root / "blender" / ".." / "blender" / "ok.glb").string(), true},
      {(root / "blender" / "ok.glb").string(), false, 4},  // larger than the cap
      {(root / "blender" / "out.glb").string(), false},
      {(root / ".." / "secret.txt").string(), false},
      {(sibling / "x.glb").string(), false},  // a sibling whose name starts the same
      {(root / "blender").string(), false},
      {root.string(), false},
      {(root / "blender" / "none.glb").string(), false},
      {"", false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.path);
    if (tc.ok)
      EXPECT_EQ(exchange_file(tc.path, tc.cap), fs::canonical(root / "blender" / "ok.glb"));
    else
      EXPECT_THROW(exchange_file(tc.path, tc.cap), corvane::Error);
  }
}

}  // namespace
}  // namespace link_test
