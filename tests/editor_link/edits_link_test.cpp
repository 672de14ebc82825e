// Every edit message end to end: a scripted Blender on a real loopback socket sends it to the
// running link, and the answer and the editor's state are checked.
#include <fstream>

#include "editor_link/link/neighbours.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scene/info.hpp"
#include "edits_fixture.hpp"
#include "headless/subsystems.hpp"

namespace link_test {
namespace {

// Each of five moves is answered with nothing, and the crate ends at the last one: i = 5 gives x =
// 50. Half a second of idle frames then settles the drag into one undo step named after the label.
TEST_F(EditLinkTest, MovesSettleIntoOneStepAndAreNotEchoed) {
  auto crate = world->spawn<unreal::StaticMeshActor>();
  crate->set_actor_label("Crate");
  auto got = connect();
  ASSERT_EQ(types(got).back(), "snapshot");
  const std::string id = crate->get_path_name();

  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(roundtrip(Json{{"t", "xf"}, {"items", Json::array({Json::array({id, xf_at(i * 10.0, 0, 0)})})}}).empty());
  EXPECT_EQ(crate->get_actor_location(), unreal::Vector(50, 0, 0));
  // The idle drag settles at a later frame of the link step; nothing goes back to Blender.
  frame(0.5);
  EXPECT_EQ(ed.transactions.undo_descriptions(), std::vector<std::string>{"Ostrel: move Crate"});
  EXPECT_TRUE(client->drain().empty());

  // An id that no longer resolves is answered with "unknown", while the resolvable id in the same
  // message still moves to the origin. drag_end closes that second step at once, so undo puts the
  // crate back at 50.
  auto w = roundtrip(Json{{"t", "xf"}, {"items", Json::array({Json::array({"gone", xf_at(1, 1, 1)}), Json::array({id, xf_at(0, 0, 0)})})}});
  EXPECT_EQ(w, (std::vector<Json>{Json{{"t", "unknown"}, {"ids", {"gone"}}}}));
  EXPECT_TRUE(roundtrip(Json{{"t", "drag_end"}}).empty());
  EXPECT_EQ(ed.transactions.undo_count(), 2u);
  ed.transactions.undo();
  EXPECT_EQ(crate->get_actor_location(), unreal::Vector(50, 0, 0));
}

TEST_F(EditLinkTest, TagsSettingsRenameSelectAndDelete) {
  auto lamp = world->spawn<unreal::PointLight>();
  lamp->set_actor_label("Lamp");
  connect();
  const std::string id = lamp->get_path_name();

  EXPECT_TRUE(roundtrip(Json{{"t", "tags"}, {"id", id}, {"tags", {"Warm"}}}).empty());
  EXPECT_EQ(lamp->tags.size(), 1u);

  // Light settings are the one edit here that gets a reply: it carries the radius the editor kept,
  // marked as an echo.
  auto w = roundtrip(Json{{"t", "props"}, {"id", id}, {"light", {{"radius", 250}}}});
  ASSERT_EQ(types(w), std::vector<std::string>{"props"});
  EXPECT_EQ(w[0]["light"]["radius"], 250.0);
  EXPECT_EQ(w[0]["echo"], true);

  EXPECT_TRUE(roundtrip(Json{{"t", "rename"}, {"id", id}, {"label", "Key"}, {"folder", "Lights"}}).empty());
  EXPECT_EQ(lamp->get_actor_label(), "Key");
  EXPECT_TRUE(_known_holds(state().known.at(id).rec, "folder", "Lights"));

  EXPECT_TRUE(roundtrip(Json{{"t", "select"}, {"ids", {id}}, {"frame", true}}).empty());
  EXPECT_EQ(ed.selection.size(), 1u);
  EXPECT_EQ(state().sel_last, std::vector<std::string>{id});
  // Framing a one-actor selection moves the viewport camera off the origin, which shows that
  // "frame" was honoured.
  EXPECT_NE(ed.viewports.find(ed.viewports.active)->camera->first, unreal::Vector());

  EXPECT_TRUE(roundtrip(Json{{"t", "delete"}, {"ids", {id}}}).empty());
  EXPECT_EQ(world->actor_count(), 0u);
  // One step per edit, in message order. The steps use the label current at the time, so tags and
  // settings read Lamp and the delete counts one actor.
  EXPECT_EQ(ed.transactions.undo_descriptions(),
            (std::vector<std::string>{"Ostrel: tags Lamp", "Ostrel: Lamp settings", "Ostrel: rename", "Ostrel: delete 1"}));
  // The deleted actor comes back with one undo, as it was before the delete.
  ed.transactions.undo();
  auto back = unreal::find_object(nullptr, id).cast<unreal::Actor>();
  ASSERT_FALSE(back.is_none());
  EXPECT_EQ(_info(back, id)["label"], "Key");
  EXPECT_EQ(_info(back, id)["folder"], "Lights");
}

TEST_F(EditLinkTest, SpawnAndDuplicateAnswerSpawnedOnlyOnceSynced) {
  ed.create_asset<unreal::StaticMesh>("/Game/Props/Crate")->dirty = false;  // as loaded, no unsaved edits
  int p = free_port();
  ASSERT_EQ(start(p), p);
  client = std::make_unique<Client>(p);
  frame();
  // This client says hello with version 5 and has not sent "synced", so the link is still syncing
  // when the first spawn arrives.
  client->send(Json{{"t", "hello"}, {"version", 5}});
  frame();
  client->drain();
  // Before "synced": refused.
  auto w = roundtrip(Json{{"t", "spawn"}, {"tmp", 1}, {"asset", "/Game/Props/Crate.Crate"}, {"xf", xf_at(0, 0, 0)}});
  EXPECT_EQ(w, (std::vector<Json>{Json{{"t", "spawn_failed"}, {"tmp", 1}, {"msg", "the link was still syncing - try again"}}}));
  EXPECT_EQ(world->actor_count(), 0u);
  client->send(Json{{"t", "synced"}});
  frame();

  w = roundtrip(Json{{"t", "spawn"}, {"tmp", 2}, {"asset", "/Game/Props/Crate.Crate"}, {"xf", xf_at(0, 0, 0)}, {"label", "Box"}});
  // A spawn from an asset announces the asset before the actor. The duplicate that follows replies
  // with "spawned" alone.
  ASSERT_EQ(types(w), (std::vector<std::string>{"assets", "spawned"}));
  const std::string id = w[1]["actor"]["id"];
  w = roundtrip(Json{{"t", "dup"}, {"tmp", 3}, {"src", id}, {"xf", xf_at(10, 0, 0)}, {"label", "Box2"}});
  ASSERT_EQ(types(w), std::vector<std::string>{"spawned"});
  EXPECT_EQ(w[0]["tmp"], 3);
  EXPECT_EQ(world->actor_count(), 2u);
  EXPECT_EQ(ed.transactions.undo_descriptions(), (std::vector<std::string>{"Ostrel: add Box", "Ostrel: duplicate Box"}));

  // A missing asset is refused twice over: spawn_failed for the tmp id and an error line.
  w = roundtrip(Json{{"t", "spawn"}, {"tmp", 4}, {"asset", "/Game/Props/Nope.Nope"}, {"xf", xf_at(0, 0, 0)}});
  EXPECT_EQ(types(w), (std::vector<std::string>{"spawn_failed", "error"}));
  // Frames later, the link sends nothing about the actors Blender added itself.
  frame(0.5);
  EXPECT_TRUE(client->drain().empty());
}

}  // namespace
}  // namespace link_test
