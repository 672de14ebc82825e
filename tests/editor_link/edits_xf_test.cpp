// Transforms from Blender: applied live without undo, one undo step per settled drag, "unknown"
// for ids that name no actor, and the known records kept in step so nothing is echoed.
#include <cmath>

#include "editor_link/edits/xf.hpp"
#include "editor_link/link/server.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scene/xf.hpp"
#include "edits_fixture.hpp"

namespace link_test {
namespace {

Json xf_msg(std::initializer_list<std::pair<std::string, Json>> items) {
  Json out = Json::array();
  for (const auto& [id, xf] : items) out.push_back(Json::array({id, xf}));
  return Json{{"t", "xf"}, {"items", out}};
}

TEST_F(EditTest, ADragOfManyUpdatesIsOneUndoStepBackToWhereItBegan) {
  auto crate = mesh_actor("Crate", "");
  crate->set_actor_location({5, 6, 7});
  const std::string id = crate->get_path_name();
  for (int i = 1; i <= 20; ++i) {
    _handle(xf_msg({{id, xf_at(10.0 * i, 0, 0)}}));
    clk.advance(0.1);
    _drag_settle();  // the link step's call: still dragging
  }
  EXPECT_TRUE(undo_labels().empty());
  EXPECT_EQ(crate->get_actor_location(), unreal::Vector(200, 0, 0));
  EXPECT_TRUE(wire().empty());  // nothing echoed, not even "unknown"

  // Not known before: it got a record without the full details, holding the transform read back.
  const KnownRecord& info = state().known.at(id).rec;
  EXPECT_TRUE(_known_holds(info, "xf", _xf_of(crate)));
  EXPECT_FALSE(_kept(info, "phys"));

  clk.advance(0.2);  // 0.3 s idle: not yet
  _drag_settle();
  EXPECT_TRUE(undo_labels().empty());
  clk.advance(0.1);
  _drag_settle();
  ASSERT_EQ(undo_labels(), std::vector<std::string>{"Ostrel: move Crate"});
  EXPECT_TRUE(state().touched.empty());
  EXPECT_EQ(crate->get_actor_location(), unreal::Vector(200, 0, 0));
  ASSERT_TRUE(ed.transactions.undo());
  EXPECT_EQ(crate->get_actor_location(), unreal::Vector(5, 6, 7));
  ASSERT_TRUE(ed.transactions.redo());
  EXPECT_EQ(crate->get_actor_location(), unreal::Vector(200, 0, 0));

  // A later update starts a new drag from where the last one ended.
  _handle(xf_msg({{id, xf_at(0, 50, 0)}}));
  _handle(Json{{"t", "drag_end"}});
  ASSERT_EQ(undo_labels().size(), 2u);
  ed.transactions.undo();
  EXPECT_EQ(crate->get_actor_location(), unreal::Vector(200, 0, 0));
}

TEST_F(EditTest, ActorsSettlingTogetherShareOneStepAndDragEndSettlesEvenFreshOnes) {
  auto a = mesh_actor("A", ""), b = mesh_actor("B", ""), gone = mesh_actor("Gone", "");
  _handle(xf_msg({{a->get_path_name(), xf_at(1, 0, 0)}, {gone->get_path_name(), xf_at(2, 0, 0)}}));
  clk.advance(0.3);
  _handle(xf_msg({{b->get_path_name(), xf_at(0, 1, 0)}}));  // just updated
  world->destroy_actor(*gone);                             // deleted while its drag is pending
  _handle(Json{{"t", "drag_end"}});
  ASSERT_EQ(undo_labels(), std::vector<std::string>{"Ostrel: move 2 actors"});
  ed.transactions.undo();
  EXPECT_EQ(a->get_actor_location(), unreal::Vector(0, 0, 0));
  EXPECT_EQ(b->get_actor_location(), unreal::Vector(0, 0, 0));

  _handle(Json{{"t", "drag_end"}});  // nothing pending: nothing happens
  EXPECT_EQ(ed.transactions.redo_count(), 1u);

  // A drag whose only actor is gone at settling records nothing.
  auto c = mesh_actor("C", "");
  _handle(xf_msg({{c->get_path_name(), xf_at(3, 0, 0)}}));
  world->destroy_actor(*c);
  clk.advance(1.0);
  _drag_settle();
  EXPECT_TRUE(state().touched.empty());
  EXPECT_EQ(ed.transactions.undo_count(), 0u);
}

TEST_F(EditTest, IdsThatNameNoActorComeBackAsUnknownAndLandscapesStay) {
  auto crate = mesh_actor("Crate", "");
  auto land = world->spawn<unreal::Landscape>();
  auto foliage = world->spawn<unreal::InstancedFoliageActor>();
  auto doomed = mesh_actor("Doomed", "");
  const std::string doomed_id = doomed->get_path_name();
  world->destroy_actor(*doomed);
  Json items = Json::array({Json::array({"nope", xf_at(1, 1, 1)}), Json::array({crate->get_path_name(), xf_at(1, 0, 0)}),
                            Json::array({land->get_path_name(), xf_at(9, 9, 9)}),
                            Json::array({foliage->get_path_name(), xf_at(9, 9, 9)}),
                            Json::array({doomed_id, xf_at(1, 1, 1)}), Json::array({"nope", xf_at(2, 2, 2)}),
                            Json::array({7, xf_at(2, 2, 2)})});
  const int redraws = ed.viewport_redraws;
  _handle(Json{{"t", "xf"}, {"items", items}});
  auto w = wire();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0], (Json{{"t", "unknown"}, {"ids", {"nope", doomed_id, "nope", 7}}}));
  EXPECT_EQ(land->get_actor_location(), unreal::Vector(0, 0, 0));
  EXPECT_EQ(foliage->get_actor_location(), unreal::Vector(0, 0, 0));
  EXPECT_EQ(state().touched.size(), 1u);  // the crate only
  EXPECT_EQ(ed.viewport_redraws, redraws + 1);

  // No items, or an empty list: nothing applied or sent, the viewports still redrawn.
  _handle(Json{{"t", "xf"}});
  _handle(Json{{"t", "xf"}, {"items", Json::array()}});
  EXPECT_TRUE(wire().empty());
  EXPECT_EQ(ed.viewport_redraws, redraws + 3);
}

TEST_F(EditTest, ABadItemStopsTheMessageWithoutLeavingAnEmptyMoveStep) {
  auto a = mesh_actor("A", ""), b = mesh_actor("B", ""), c = mesh_actor("C", "");
  Json nan_xf = xf_at(1, 1, 1);
  nan_xf[14] = std::nan("");
  struct Case {
    const char* name;
    Json bad_item;
  } cases[] = {
      {"short xf", Json::array({b->get_path_name(), Json::array({1, 2, 3})})},
      {"not finite", Json::array({b->get_path_name(), nan_xf})},
      {"not a pair", Json::array({b->get_path_name()})},
      {"list as id", Json::array({Json::array({1}), xf_at(1, 1, 1)})},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    state().touched.clear();
    Json items = Json::array({Json::array({a->get_path_name(), xf_at(4, 0, 0)}), tc.bad_item,
                              Json::array({c->get_path_name(), xf_at(6, 0, 0)})});
    _handle(Json{{"t", "xf"}, {"items", items}});
    auto w = wire();
    ASSERT_EQ(types(w), std::vector<std::string>{"error"});
    EXPECT_EQ(a->get_actor_location(), unreal::Vector(4, 0, 0));  // before it: applied
    EXPECT_EQ(c->get_actor_location(), unreal::Vector(0, 0, 0));  // after it: not
    EXPECT_EQ(b->get_actor_location(), unreal::Vector(0, 0, 0));
    EXPECT_EQ(state().touched.count(b->get_path_name()), 0u);
  }
  _handle(Json{{"t", "drag_end"}});
  EXPECT_EQ(undo_labels(), std::vector<std::string>{"Ostrel: move A"});
}

TEST_F(EditTest, ANewConnectionDropsPendingDragsWithoutAnUndoStep) {
  auto a = mesh_actor("A", "");
  _handle(xf_msg({{a->get_path_name(), xf_at(3, 0, 0)}}));
  _reset_scan_state();
  clk.advance(1.0);
  _drag_settle();
  EXPECT_EQ(ed.transactions.undo_count(), 0u);
  EXPECT_EQ(a->get_actor_location(), unreal::Vector(3, 0, 0));
}

}  // namespace
}  // namespace link_test
