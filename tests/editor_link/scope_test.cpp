/*
 * Exercises the scope filter that decides which actors the link shows, together with the helpers
 * it depends on. _in_scope applies the kind switches, the text gate that depends on client_ver,
 * and the folder and exclude prefixes; it then tests the radius against a sphere, using a
 * landscape's remembered bounding box for terrain. Further tests cover _list_actors, which keeps
 * in-scope actors in level order, _is_alive, _find_actor with its remembered handles and path
 * look-up, and the fallbacks of viewport invalidation. SceneFixture resets the link state for each
 * test.
 */
#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "editor_link/scene/actors.hpp"
#include "editor_link/scene/scope.hpp"
#include "headless/subsystems.hpp"
#include "scene_fixture.hpp"

using namespace corvane_editor;
using namespace unreal;
using corvane::Json;

namespace {
struct ScopeFixture : SceneFixture {
  // Spawns a static mesh actor at loc; the folder is set only when one is given.
  Ref<Actor> at(const Vector& loc, const std::string& folder = {}) {
    auto a = w.spawn<StaticMeshActor>(Transform(loc, Rotator()));
    if (!folder.empty()) a->set_folder_path(folder);
    return a;
  }
  // The actor is checked as kind "mesh" unless another kind is named.
  bool in(const Ref<Actor>& a, const std::string& k = "mesh") { return _in_scope(a->get_path_name(), a, k); }
};
}  // namespace

TEST_F(ScopeFixture, KindSwitchAndTextGate) {
  auto a = at({});
  // Empty scope: every kind passes, except text while the add-on's protocol is unknown or below 4.
  for (const char* k : {"mesh", "skel", "light", "camera", "terrain", "group"}) EXPECT_TRUE(in(a, k)) << k;
  EXPECT_FALSE(in(a, "text"));
  state().client_ver = 4;
  EXPECT_TRUE(in(a, "text"));

  // false, 0 and null all switch a kind off; only true switches one on, and a kind left unnamed
  // stays on.
  state().scope = {{"kinds", {{"light", false}, {"camera", 0}, {"group", nullptr}, {"text", true}}}};
  EXPECT_FALSE(in(a, "light"));
  EXPECT_FALSE(in(a, "camera"));
  EXPECT_FALSE(in(a, "group"));
  EXPECT_TRUE(in(a, "mesh"));
  EXPECT_TRUE(in(a, "text"));
  state().client_ver = 3;
  EXPECT_FALSE(in(a, "text"));  // switched on, still gated
}

// A folder passes a prefix only at a slash boundary ("PropsOld" is not under "Props"). When
// folders are listed, the empty folder fails; exclude beats folders; empty lists filter nothing.
TEST_F(ScopeFixture, FolderPrefixesOnSlashBoundaries) {
  struct Case {
    Json scope;
    std::string folder;
    bool pass;
  } cases[] = {
      {{{"folders", {"Props"}}}, "Props", true},
      {{{"folders", {"Props"}}}, "Props/Trees/Oak", true},
      {{{"folders", {"Props"}}}, "PropsOld", false},
      {{{"folders", {"Props"}}}, "", false},
      {{{"exclude", {"Props/Trees"}}}, "Props/Trees", false},
      {{{"exclude", {"Props/Trees"}}}, "Props/Trees/Oak", false},
      {{{"exclude", {"Props/Trees"}}}, "Props", true},
      {{{"exclude", {"Props/Trees"}}}, "Props/TreesOld", true},
      {{{"exclude", {"Props/Trees"}}}, "", true},
      {{{"folders", {"Props", "Lights"}}, {"exclude", {"Props/Trees"}}}, "Lights", true},
      {{{"folders", {"Props", "Lights"}}, {"exclude", {"Props/Trees"}}}, "Props/Trees", false},
      {{{"folders", Json::array()}, {"exclude", Json::array()}}, "", true},
  };
  for (auto& c : cases) {
    state().scope = c.scope;
    EXPECT_EQ(in(at({}, c.folder)), c.pass) << c.scope.dump() << " folder " << c.folder;
  }
}

TEST_F(ScopeFixture, RadiusIsThreeDimensionalAndInclusive) {
  state().scope = {{"radius", 5000}};
  // Without a centre, no radius test is made.
  EXPECT_TRUE(in(at({1e6, 0, 0})));  // no centre: no radius test
  state().scope = {{"radius", 5000}, {"center", {0, 0, 0}}};
  // The distance here is sqrt(3000² + 4000²) = 5000 exactly; with z = 1 it becomes sqrt(25000001),
  // just over the radius.
  EXPECT_TRUE(in(at({3000, 4000, 0})));   // exactly at the radius
  EXPECT_FALSE(in(at({3000, 4000, 1})));  // z counts
  // A radius of 0 means no limit.
  state().scope = {{"radius", 0}, {"center", {0, 0, 0}}};
  EXPECT_TRUE(in(at({1e6, 0, 0})));
  state().scope = {{"radius", 5000}, {"center", {0, 0, 0}}, {"folders", {"A"}}};
  EXPECT_FALSE(in(at({0, 0, 0}, "B")));  // folder rule fails first
}

TEST_F(ScopeFixture, LandscapeMeasuredByItsBox) {
  corvane::clock::Manual clock(100.0);
  auto land = w.spawn<Landscape>(Transform({50000, 50000, 0}, Rotator()));
  // Its own component lies far away; a streaming proxy of it covers the centre.
  land->add_landscape_component({{0, 0, 0}, {1000, 1000, 100}});
  auto proxy = w.spawn<LandscapeStreamingProxy>(Transform({-2000, -2000, 0}, Rotator()));
  proxy->set_landscape_actor(land.cast<Landscape>());
  proxy->add_landscape_component({{0, 0, 0}, {4000, 4000, 100}});
  const std::string aid = land->get_path_name();
  // The centre (0, 0, 50) lies inside the box, which joins the actor's own component
  // (50000..51000) with the proxy's (-2000..2000), so a radius of 10 is enough.
  state().scope = {{"radius", 10}, {"center", {0, 0, 50}}};
  EXPECT_TRUE(in(land, "terrain"));
  auto [lo, hi] = _land_box(aid, land);
  EXPECT_EQ(lo, (std::array<double, 3>{-2000, -2000, 0}));
  EXPECT_EQ(hi, (std::array<double, 3>{51000, 51000, 100}));

  // Within 5 s the remembered box stands, even though the proxy is gone.
  w.destroy_actor(*proxy);
  // At 4.9 s the box is still the remembered one; at 5.1 s it is measured again without the proxy,
  // and the centre now lies far outside.
  clock.advance(4.9);
  EXPECT_TRUE(in(land, "terrain"));
  clock.advance(0.2);
  EXPECT_FALSE(in(land, "terrain"));
  EXPECT_EQ(_land_box(aid, land).first, (std::array<double, 3>{50000, 50000, 0}));
}

TEST_F(ScopeFixture, LandscapeWithoutExtentUsesItsLocation) {
  corvane::clock::Manual clock;
  auto land = w.spawn<Landscape>(Transform({10, 20, 30}, Rotator()));
  // With no horizontal extent, the box falls back to the actor's location, and the component's
  // height of 100 is ignored.
  land->add_landscape_component({{0, 0, 0}, {0, 0, 100}});  // no horizontal extent
  auto [lo, hi] = _land_box(land->get_path_name(), land);
  EXPECT_EQ(lo, (std::array<double, 3>{10, 20, 30}));
  EXPECT_EQ(hi, lo);
}

TEST_F(ScopeFixture, ListActorsKeepsLinkableInScopeInLevelOrder) {
  EXPECT_TRUE(_list_actors().empty());
  auto m = at({});
  w.spawn<SkyLight>();  // no kind
  auto text = w.spawn<TextRenderActor>();
  auto lamp = w.spawn<PointLight>();
  auto names = [] {
    std::vector<std::string> out;
    for (auto& [aid, a] : _list_actors()) out.push_back(aid);
    return out;
  };
  // The sky light has no kind, and text is gated at the default client_ver, so only the mesh and
  // the lamp remain, in spawn order.
  EXPECT_EQ(names(), (std::vector<std::string>{m->get_path_name(), lamp->get_path_name()}));
  state().client_ver = 16;
  state().scope = {{"kinds", {{"light", false}}}};
  // With client_ver 16, text passes; with lights switched off, the lamp drops out.
  EXPECT_EQ(names(), (std::vector<std::string>{m->get_path_name(), text->get_path_name()}));
}

TEST_F(ScopeFixture, IsAlive) {
  auto a = at({});
  EXPECT_TRUE(_is_alive(a));
  EXPECT_FALSE(_is_alive(Ref<Actor>()));
  auto b = at({});
  // An actor being destroyed already counts as dead, as do a null ref and a destroyed actor.
  b->begin_destroy();
  EXPECT_FALSE(_is_alive(b));
  w.destroy_actor(*a);
  EXPECT_FALSE(_is_alive(a));
}

TEST_F(ScopeFixture, FindActor) {
  auto a = at({});
  const std::string aid = a->get_path_name();
  // The actor is not in state().known yet, so it is found by its path.
  EXPECT_EQ(_find_actor(aid).get(), a.get());  // not known yet, found by path
  EXPECT_TRUE(_find_actor("").is_none());
  EXPECT_TRUE(_find_actor("/Game/Maps/Test.Test:PersistentLevel.Nobody").is_none());
  // Component, asset and unknown paths give none, not some other object.
  EXPECT_TRUE(_find_actor(a->get_path_name() + ".StaticMeshComponent0").is_none());  // a component
  auto mesh = ed.create_asset<StaticMesh>("/Game/Props/Rock");
  EXPECT_TRUE(_find_actor(mesh->get_path_name()).is_none());  // an asset

  // The remembered handle died, but an undo brought an actor back under the same path.
  {
    ScopedEditorTransaction t("Ostrel: delete 1");
    w.destroy_actor(*a);
  }
  // The remembered handle is dead, so the path does not resolve.
  state().known[aid] = KnownActor{a, {}};
  EXPECT_TRUE(_find_actor(aid).is_none());
  // The undo brings back a different object under the same path, and the path look-up finds it.
  ed.transactions.undo();
  auto back = _find_actor(aid);
  ASSERT_FALSE(back.is_none());
  EXPECT_NE(back.get(), a.get());
  EXPECT_EQ(back->get_path_name(), aid);

  // A live remembered handle is used as it is.
  state().known[aid] = KnownActor{back, {}};
  // With the object look-up failing, a live remembered handle is still returned, while an unknown
  // path counts as not found.
  ed.faults.set("find_object");
  EXPECT_EQ(_find_actor(aid).get(), back.get());
  EXPECT_TRUE(_find_actor(aid + "x").is_none());  // the look-up failing is "not found"
}

TEST_F(ScopeFixture, InvalidateViewportsFallsBack) {
  _invalidate_viewports();
  EXPECT_EQ(ed.viewport_redraws, 1);
  // With this subsystem failing, the redraw still happens through the other route; with both
  // failing, there is no throw and no redraw.
  ed.faults.set("LevelEditorSubsystem");
  _invalidate_viewports();
  EXPECT_EQ(ed.viewport_redraws, 2);
  ed.faults.set("EditorLevelLibrary.editor_invalidate_viewports");
  EXPECT_NO_THROW(_invalidate_viewports());
  EXPECT_EQ(ed.viewport_redraws, 2);
}
