#pragma once
// Asset tests: a level, the link started on a free port and one Blender linked over loopback, plus
// helpers to make meshes with real geometry.
#include <unistd.h>

#include <map>
#include <utility>

#include "common/digests.hpp"
#include "headless/asset_query.hpp"
#include "headless/assets.hpp"
#include "headless/mesh_shapes.hpp"
#include "headless/packages.hpp"
#include "link_support.hpp"

namespace link_test {

class AssetsTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ed.open_level("/Game/Maps/Yard");
  }
  // Starts the link and links a Blender that has said hello; what it was sent so far is drained.
  Client& link() {
    int p = free_port();
    EXPECT_EQ(start(p), p);
    blender = std::make_unique<Client>(p);
    frame();
    blender->send(Json{{"t", "hello"}, {"client", "test"}, {"version", 16}});
    frame();
    blender->drain();
    return *blender;
  }
  // The editor stopped and started again on the same project: the link's state is that of a new
  // run (revisions start again at 0), the assets and the exchange folder are as the last run left
  // them; Blender links again.
  Client& restart() {
    blender.reset();
    corvane_editor::stop(true);
    corvane_editor::reset_state();
    return link();
  }
  // Every package file of the project written at `t`: what the stamps tell apart by their times
  // and not by their sizes, they then tell apart by nothing.
  void hold_package_times(fs::file_time_type t) const {
    for (const auto& e : fs::recursive_directory_iterator(ed.project.content_dir()))
      if (e.is_regular_file()) fs::last_write_time(e.path(), t);
  }
  void frame(double dt = 0.3) {
    usleep(3000);
    clk.advance(dt);
    ed.loop.tick(dt);
  }
  // Frames until a message of type `t` arrives (at most `frames` of them).
  std::optional<Json> await(const std::string& t, int frames = 20) {
    for (int i = 0; i < frames; ++i) {
      frame();
      while (auto m = blender->recv(0.02))
        if ((*m)["t"] == t) return m;
    }
    return std::nullopt;
  }
  // A mesh asset holding a box of half size `half` (centimetres), with one slot per material.
  unreal::Ref<unreal::StaticMesh> box_mesh(const std::string& package, unreal::Vector half = {50, 50, 50},
                                           std::vector<std::string> slots = {"Body"}) {
    auto sm = ed.create_asset<unreal::StaticMesh>(package);
    sm->set_lod0(unreal::box_lod({0, 0, half.z}, half));
    for (const auto& s : slots) sm->static_materials.push_back({s, {}});
    return sm;
  }
  // What a refused request leaves as it was: the editor's assets, how often each package was
  // written, and every file of the project's content folder with its bytes and time.
  struct Kept {
    std::vector<std::string> assets;
    std::map<std::string, int> writes;
    std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
  };
  Kept kept() const {
    Kept k{ed.asset_paths(), ed.package_writes, {}};
    if (fs::exists(ed.project.content_dir()))
      for (const auto& e : fs::recursive_directory_iterator(ed.project.content_dir()))
        if (e.is_regular_file()) {
          std::ifstream in(e.path(), std::ios::binary);
          k.files[e.path().lexically_relative(ed.project.content_dir()).string()] = {
              std::string(std::istreambuf_iterator<char>(in), {}), e.last_write_time()};
        }
    return k;
  }
  void expect_kept(const Kept& before) const {
    const Kept now = kept();
    EXPECT_EQ(now.assets, before.assets);
    EXPECT_EQ(now.writes, before.writes);
    std::vector<std::string> changed;
    for (const auto& [f, was] : before.files)
      if (!now.files.count(f) || now.files.at(f) != was) changed.push_back(f);
    for (const auto& [f, is] : now.files)
      if (!before.files.count(f)) changed.push_back(f);
    EXPECT_TRUE(changed.empty()) << "changed in the content folder: " << ::testing::PrintToString(changed);
  }
  // The file the editor hands Blender for `request`, a "need_mat" or "need_mesh" of one asset
  // answered by `answer`: its name and the digest of its bytes, what Blender is shown of it.
  std::string served(const Json& request, const std::string& answer) {
    blender->send(request);
    const auto m = await(answer);
    EXPECT_TRUE(m && m->contains("file")) << (m ? m->dump() : "no answer");
    if (!m || !m->contains("file")) return std::string();
    const std::string file = (*m)["file"];
    return fs::path(file).filename().string() + " " + corvane::file_digest_hex(corvane::DigestKind::md5, file);
  }
  std::string served_mat(const std::string& path) {
    return served(Json{{"t", "need_mat"}, {"paths", {path}}}, "mat_file");
  }
  std::string served_mesh(const std::string& path) {
    return served(Json{{"t", "need_mesh"}, {"assets", {path}}, {"full", true}}, "mesh_file");
  }
  std::unique_ptr<Client> blender;
};

}  // namespace link_test
