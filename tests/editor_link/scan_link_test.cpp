// Editor-side changes reaching a scripted Blender over a real loopback socket, frame by frame on
// the test clock: the scans' messages in order, a deleted actor announced once, and silence for a
// level that does not change.
#include "editor_link/link/server.hpp"
#include "editor_link/scene/lights.hpp"
#include "headless/subsystems.hpp"
#include "headless/synthetic_level.hpp"
#include "headless/world.hpp"
#include "link_support.hpp"

namespace link_test {
namespace {

class ScanLinkTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    unreal::SyntheticLevel plan;
    plan.package = "/Game/Maps/Yard";
    plan.actors = 200;
    world = &unreal::open_synthetic_level(ed, plan);
    port = free_port();
    ASSERT_EQ(start(port), port);
    blender = std::make_unique<Client>(port);
    frames(1);
    blender->send(Json{{"t", "hello"}, {"client", "test"}, {"version", VERSION}});
    std::vector<Json> got;
    for (int i = 0; i < 50 && got.size() < 3; ++i)
      for (auto& m : frames(1)) got.push_back(std::move(m));
    std::vector<std::string> t;
    for (auto& m : got) t.push_back(m["t"]);
    ASSERT_EQ(t, (std::vector<std::string>{"hello", "assets", "snapshot"}));
    snapshot = got[2];
    blender->send(Json{{"t", "synced"}});
    frames(1);
  }
  // `n` editor frames at 60 per second; what Blender received during them, but for the frame-rate
  // reports, which are not about the level.
  std::vector<Json> frames(int n) {
    for (int i = 0; i < n; ++i) {
      usleep(2000);  // let loopback deliver what the client just sent
      clk.advance(1.0 / 60);
      ed.loop.tick(1.0 / 60);
    }
    std::vector<Json> out;
    if (blender)
      for (auto& m : blender->drain(0.05))
        if (m["t"] != "ue_fps") out.push_back(std::move(m));
    return out;
  }
  // The messages about one actor, in the order they came.
  static std::vector<Json> about(const std::vector<Json>& ms, const std::string& aid) {
    std::vector<Json> out;
    for (const auto& m : ms) {
      if (m.value("id", std::string()) == aid) out.push_back(m);
      if (m["t"] == "xf")
        for (const auto& it : m["items"])
          if (it[0] == aid) out.push_back(m);
      if (m["t"] == "remove")
        for (const auto& id : m["ids"])
          if (id == aid) out.push_back(m);
    }
    return out;
  }
  static std::vector<std::string> types(const std::vector<Json>& ms) {
    std::vector<std::string> out;
    for (const auto& m : ms) out.push_back(m["t"]);
    return out;
  }
  unreal::Ref<unreal::Actor> actor(std::size_t i) {
    return world->find_actor_by_name(snapshot["actors"][i]["id"].get<std::string>().substr(
        snapshot["actors"][i]["id"].get<std::string>().rfind('.') + 1));
  }

  unreal::World* world = nullptr;
  int port = 0;
  std::unique_ptr<Client> blender;
  Json snapshot;
};

TEST_F(ScanLinkTest, AnUnchangedLevelSendsNothingPassAfterPass) {
  ASSERT_GT(snapshot["actors"].size(), 150u);
  // A pass over 180 actors takes half a second; five seconds are ten passes, settings read in some.
  EXPECT_EQ(frames(300), std::vector<Json>{});
  EXPECT_GE(state().pass_n, 8);
}

TEST_F(ScanLinkTest, EditsOfAnUnselectedActorArriveInOrderWithinOnePass) {
  auto mesh = actor(1).cast<unreal::StaticMeshActor>();
  ASSERT_FALSE(mesh.is_none());
  const std::string aid = mesh->get_path_name();
  auto fresh_mesh = ed.create_asset<unreal::StaticMesh>("/Game/Props/Fresh");
  fresh_mesh->static_materials = {{unreal::Name("Body"), nullptr}};
  mesh->static_mesh_component()->static_mesh = fresh_mesh;
  mesh->static_mesh_component()->override_materials = {ed.create_asset<unreal::Material>("/Game/Mat/Blue")};
  mesh->set_actor_label("Renamed");
  mesh->tags = {unreal::Name("edited")};
  mesh->set_actor_location({-1, -2, -3});

  auto got = frames(65);  // the rest of this pass and the whole next one
  auto mine = about(got, aid);
  ASSERT_EQ(types(mine), (std::vector<std::string>{"set_mesh", "mats", "rename", "tags", "xf"}));
  EXPECT_EQ(mine[0]["asset"], "/Game/Props/Fresh.Fresh");
  EXPECT_EQ(mine[2]["label"], "Renamed");
  EXPECT_EQ(mine[3]["tags"], Json::array({"edited"}));
  // The mesh was described first.
  auto types_all = types(got);
  auto set_mesh = std::find(types_all.begin(), types_all.end(), "set_mesh");
  ASSERT_NE(set_mesh, types_all.begin());
  EXPECT_EQ(*(set_mesh - 1), "assets");
  EXPECT_EQ(got[static_cast<std::size_t>(set_mesh - types_all.begin() - 1)]["items"][0]["path"], "/Game/Props/Fresh.Fresh");
  EXPECT_EQ(frames(60), std::vector<Json>{});  // said once
}

TEST_F(ScanLinkTest, ASelectedActorIsReadWithinAFrameAndADestroyedOneIsRemovedOnce) {
  unreal::Ref<unreal::Light> lamp;
  for (std::size_t i = 0; lamp.is_none(); ++i) lamp = actor(i).cast<unreal::Light>();
  const std::string lid = lamp->get_path_name();
  ed.selection = {lamp};
  frames(2);
  lamp->light_component()->intensity = 42;
  auto got = frames(2);
  ASSERT_EQ(types(got), (std::vector<std::string>{"props"}));
  EXPECT_EQ(got[0]["light"], _light_props(lamp));

  auto victim = actor(3);
  const std::string vid = victim->get_path_name();
  unreal::get_editor_subsystem<unreal::EditorActorSubsystem>().destroy_actor(victim);
  got = frames(90);
  ASSERT_EQ(types(got), (std::vector<std::string>{"remove"}));
  EXPECT_EQ(got[0]["ids"], Json::array({vid}));
  EXPECT_EQ(frames(90), std::vector<Json>{});
  EXPECT_FALSE(state().known.count(vid));

  // A new actor placed and selected in the editor is announced at once, then listed.
  auto fresh = world->spawn<unreal::PointLight>();
  ed.selection = {fresh};
  got = frames(2);
  ASSERT_EQ(types(got), (std::vector<std::string>{"add"}));
  EXPECT_EQ(got[0]["actor"]["id"], fresh->get_path_name());
  EXPECT_EQ(frames(90), std::vector<Json>{});
}

}  // namespace
}  // namespace link_test
