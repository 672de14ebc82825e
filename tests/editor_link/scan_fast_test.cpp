// The fast scan of the selection and the selection mirrored to Blender.
#include "editor_link/scan/fast.hpp"
#include "editor_link/scan/options.hpp"
#include "editor_link/scan/snapshot.hpp"
#include "scan_fixture.hpp"

namespace link_test {
namespace {

class FastTest : public ScanTest {
 protected:
  std::vector<ActorRef> boxes(int n) {
    std::vector<ActorRef> out;
    for (int i = 0; i < n; ++i) out.push_back(mesh_actor("Box" + std::to_string(i), ""));
    return out;
  }
  void bind() {
    _snapshot();
    wire();
  }
};

TEST_F(FastTest, UpToSixtyFourSelectedActorsAreReadALargerSelectionIsLeftToTheSweep) {
  auto all = boxes(65);
  bind();
  for (auto& a : all) a->set_actor_label(a->get_actor_label() + "!");
  _h_sel_mode(Json{{"on", true}});
  ed.selection = all;  // 65
  _scan_fast();
  auto w = wire();
  ASSERT_EQ(types(w), (std::vector<std::string>{"sel"}));
  EXPECT_EQ(w[0]["ids"].size(), 65u);

  ed.selection.pop_back();  // 64
  _scan_fast();
  w = wire();
  ASSERT_EQ(w.size(), 65u);
  EXPECT_EQ(w[0]["t"], "rename");
  EXPECT_EQ(w.back()["t"], "sel");
}

TEST_F(FastTest, SelectionSyncLimitEchoGuardAndOrder) {
  auto all = boxes(2001);
  bind();
  _h_sel_mode(Json{{"on", true}});
  _scan_fast();  // switched on with nothing selected: one empty list
  auto w = wire();
  ASSERT_EQ(types(w), (std::vector<std::string>{"sel"}));
  EXPECT_EQ(w[0]["ids"], Json::array());
  _scan_fast();
  EXPECT_TRUE(wire().empty());

  ed.selection = all;  // 2001: nothing goes out and the last list stays
  _scan_fast();
  EXPECT_TRUE(wire().empty());
  EXPECT_EQ(state().sel_last, std::vector<std::string>{});
  ed.selection.pop_back();  // 2000
  _scan_fast();
  EXPECT_EQ(wire().at(0)["ids"].size(), 2000u);

  // Selected in reverse order, sent sorted; a selection Blender made itself is not sent back.
  ed.selection = {all[11], all[2]};
  std::vector<std::string> ids{all[2]->get_path_name(), all[11]->get_path_name()};
  std::sort(ids.begin(), ids.end());
  state().sel_last = ids;
  _scan_fast();
  EXPECT_TRUE(wire().empty());
  ed.selection = {all[11], all[2], all[7]};
  _scan_fast();
  ids.push_back(all[7]->get_path_name());
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(wire().at(0)["ids"], Json(ids));
}

TEST_F(FastTest, WhatIsDiffedAddedOrListedDependsOnKindScopeAndKnown) {
  auto kept = mesh_actor("Kept", "");
  bind();
  state().scope["exclude"] = Json::array({"Hidden"});
  auto hidden_known = kept;
  hidden_known->set_folder_path(unreal::Name("Hidden"));  // known, now out of scope: still diffed
  auto hidden_new = mesh_actor("HiddenNew", "");
  hidden_new->set_folder_path(unreal::Name("Hidden"));
  auto plain = world->spawn<unreal::Actor>();
  auto foliage = world->spawn<unreal::InstancedFoliageActor>();
  auto fresh = mesh_actor("Fresh", "");
  _h_sel_mode(Json{{"on", true}});
  ed.selection = {fresh, foliage, plain, hidden_new, hidden_known};
  _scan_fast();
  auto w = wire();
  ASSERT_EQ(types(w), (std::vector<std::string>{"add", "rename", "sel"}));
  EXPECT_EQ(w[0]["actor"]["id"], fresh->get_path_name());
  EXPECT_EQ(w[1]["id"], kept->get_path_name());
  std::vector<std::string> ids{fresh->get_path_name(), kept->get_path_name()};
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(w[2]["ids"], Json(ids));  // the new actor is listed at once; the others are unknown
  EXPECT_FALSE(state().known.count(foliage->get_path_name()));
}

}  // namespace
}  // namespace link_test
