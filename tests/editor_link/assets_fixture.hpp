#pragma once
// Asset tests: a level, the link started on a free port and one Blender linked over loopback, plus
// helpers to make meshes with real geometry.
#include <unistd.h>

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
  std::unique_ptr<Client> blender;
};

}  // namespace link_test
